// The Tests page holds each carousel file to the longest wait between the starts of two of its
// receptions: a carousel whose mean interval is within the announced target acquisition latency
// but one of whose gaps is not warns, naming the file. The bundled sample, played once, passes.
import {
  api, browser, check, checkLine, checkRows, generateCapture, requireInterface, run, runChecksAgain, sample, screenshot,
  startProgram, until,
} from './harness.mjs'

const CHECK = 'Files repeat within their target acquisition latency'
const LOCATION = 'http://dvb.gw/slow/guide.bin'
// The file's next transfer is scheduled 2 s after the end of the last one (0.5 s long at the
// session's rate): about 2.5 s apart within a pass of the capture, against the 2 s the gateway
// configuration announces; the replay's next pass comes sooner, so over whole passes the
// intervals average under 2 s.
const slowCarousel = {
  duration_ms: 6000,
  seed: 5,
  close_sessions: false,
  sessions: [
    { name: 'announcement channel', announcement: true, bitrate: 500000,
      files: [{ gateway_configuration: true, repeat_ms: 1000 }] },
    { name: 'slow carousel', group: '239.20.1.1', port: 5000, tsi: 7, bitrate: 200000,
      files: [{ location: LOCATION, type: 'application/octet-stream', size: 12000, repeat_ms: 2000 }] },
  ],
}
const ALLOWED_MS = 2000 * 1.1 // the page's allowance over the announced latency

const starts = (rate) => rate.samples.map((s) => Date.parse(s.start_time))

run('browser_repetition', async () => {
  const { base } = await startProgram({ pcap: generateCapture(slowCarousel) })
  await requireInterface(base)
  // The bundled sample played once, beside it: every timed file of it repeats in time.
  const once = await api(base, '/api/core/create_ctx', { name: 'Sample played once', pcap_file: sample(), enable_loop: false,
    average_time_window_ms: 100, sample_rate: 50, max_storage_duration_s: 120 })

  // Played until the file's history has a mean interval within the allowance (the next pass has
  // begun) while its longest is over it.
  const session = await until(async () => (await api(base, '/api/mgc/get_nip_tree?ctx=0'))
    .find((n) => n.endpoint.NetworkDestinationGroupAddress === '239.20.1.1'), 'the slow session in the tree')
  const history = await until(async () => {
    const rate = await api(base, '/api/carousels/get_file_rate', { ctx: 0, endpoint: session.endpoint, content_location: LOCATION })
    const t = starts(rate)
    return t.length >= 4 && (t[t.length - 1] - t[0]) / (t.length - 1) <= ALLOWED_MS ? t : null
  }, 'a history of the slow file across the replay\'s next pass', 30000)
  const gaps = history.slice(1).map((t, i) => t - history[i])
  const longest = Math.max(...gaps)
  check(longest > ALLOWED_MS, `the slow file waits longer than its allowance once: ${gaps.join(', ')} ms`)

  const { page, errors } = await browser()
  await page.goto(base + '/#/tests?ctx=0')
  await page.waitForSelector('[data-test=check]')
  const verdict = async (name) => {
    let row
    await until(async () => {
      row = (await checkRows(page)).find((r) => r.name === name)
      if (row && row.status !== 'N/A') return true
      await runChecksAgain(page)
      return false
    }, `a verdict of "${name}"`)
    return row
  }
  const slow = await verdict(CHECK)
  check(slow.status === 'WARN', 'a file with one gap over its latency warns, whatever its mean: ' + checkLine(slow))
  const line = slow.details.find((d) => d.startsWith(LOCATION + ':'))
  const m = /: longest interval (\d+\.\d\d) s, announced PT2(\.0+)?S$/.exec(line ?? '')
  check(m, 'the warning names the file, its longest interval and its target: ' + checkLine(slow))
  check(Math.abs(Number(m[1]) * 1000 - longest) < 10, `the longest interval shown (${m[1]} s) is the history's (${longest} ms)`)
  await screenshot(page, 'tests-repetition')

  await until(async () => (await api(base, '/api/receiver/get_stats', { ctx: once })).status === 'Stopped', 'the sample played once', 30000)
  // A fresh load: the page keeps the other context's verdicts until its next run ends.
  await page.goto('about:blank')
  await page.goto(base + `/#/tests?ctx=${once}`)
  await until(async () => (await checkRows(page)).length >= 10, 'the checks of the sample played once')
  const sampleOnce = await verdict(CHECK)
  check(sampleOnce.status === 'PASS', 'the sample played once repeats its files in time: ' + checkLine(sampleOnce))
  check(errors.length === 0, 'no script error: ' + errors.join('; '))
})
