// An announced session that falls silent for 20 s and then resumes, plotted by a page that polls
// for the newest points only (`since`): the silence shows as zeros, not as a line drawn across
// it, and what came before the silence stays (the tree forgets the silent session for a while).
import { api, browser, check, endpointKey, generateCapture, requireInterface, requireRoutes, run, screenshot, startProgram, until } from './harness.mjs'

// 1500-byte packets (symbols of 1400 bytes) at 120 kbit/s: one every 100 ms. The pausing
// session's carousel always has something to send, so its packets 40 to 239 are 4 s to 24 s.
const silence = { from: 4000, to: 24000 }
const busyFile = (name) => ({ location: `http://silence.example/${name}.bin`, type: 'application/octet-stream', size: 100000, repeat_ms: 10 })
const description = {
  duration_ms: 30000,
  seed: 11,
  close_sessions: false,
  sessions: [
    { name: 'announcement channel', announcement: true, bitrate: 100000, files: [{ gateway_configuration: true, repeat_ms: 1000 }] },
    {
      name: 'pausing session', group: '239.255.3.2', port: 5000, tsi: 2, bitrate: 120000, files: [busyFile('pausing')],
      loss: { drop: Array.from({ length: (silence.to - silence.from) / 100 }, (_, i) => silence.from / 100 + i) },
    },
  ],
}

run('browser_bitrate_silence', async () => {
  const { base } = await startProgram({ pcap: generateCapture(description) })
  await requireInterface(base)
  await requireRoutes(base, ['/api/bitrate/gettimeoffset', '/api/bitrate/endpoint_data', '/api/mgc/get_nip_tree'], 'bitrate plots')
  const pausing = await until(async () => (await api(base, '/api/mgc/get_nip_tree?ctx=0'))
    .find((n) => n.endpoint.NetworkDestinationGroupAddress === '239.255.3.2' && n.parent), 'the pausing session in the tree, announced')
  const start = Date.parse(await api(base, '/api/bitrate/gettimeoffset?ctx=0'))

  // The page polls from before the silence to after it.
  const { page, errors } = await browser()
  await page.goto(base + '/#/niptree?ctx=0&node=' + encodeURIComponent(endpointKey(pausing.endpoint)))
  const plot = page.locator('[data-test=bitrate-panel] [data-test=bitrate-plot]')
  await until(async () => Number(await plot.getAttribute('data-points')) > 0, 'points in the session plot')
  await until(async () => Date.parse(await api(base, '/api/bitrate/gettimeoffset?ctx=0')) - start > silence.to + 2000,
    'the session to resume', 45000)
  // The tree forgot the session while it was silent, so its panel came back with the default
  // range: widen it to hold the whole capture, however late a loaded machine makes the checks.
  await page.locator('[data-test=bitrate-panel] .panel-head select').selectOption('120')

  const ctx = (await api(base, '/api/core/get_all_ctx')).find((c) => c.id === 0)
  const step = ctx.sample_rate_ms
  // Buckets that lie wholly inside the silence (less a little for where packet times fall).
  const wanted = Math.floor((silence.to - silence.from - ctx.average_time_window_ms - 1000) / step)
  const shown = await until(async () => {
    const zeros = Number(await plot.getAttribute('data-zero-points'))
    const gap = Number(await plot.getAttribute('data-longest-gap-ms'))
    return zeros >= wanted && gap <= 2 * step ? { zeros, gap } : null
  }, `at least ${wanted} zero points and no gap in the plot`, 10000)
  check(shown.gap <= 2 * step, `no line across the silence (longest gap ${shown.gap} ms, sampling every ${step} ms)`)
  // The traffic before the silence is still plotted.
  const [series] = (await api(base, '/api/bitrate/endpoint_data', {
    ctx: 0, endpoints: [pausing.endpoint], start_time: new Date(start - 5000).toISOString(), end_time: null,
  })).data
  const before = series.x.filter((x, i) => series.y[i] > 0 && Date.parse(x) < start + silence.from).length
  check(before > 10, `the series keeps the traffic before the silence (${before} points)`)
  const nonzero = Number(await plot.getAttribute('data-points')) - Number(await plot.getAttribute('data-zero-points'))
  check(nonzero >= before, `the plot shows the traffic before the silence (${nonzero} non-zero points, ${before} before it)`)
  await page.locator('[data-test=bitrate-panel]').scrollIntoViewIfNeeded()
  await screenshot(page, 'bitrate-silence')
  check(errors.length === 0, 'no script error: ' + errors.join('; '))
})
