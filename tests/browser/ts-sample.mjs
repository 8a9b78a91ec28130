// The bundled sample as a TS file, replayed at the constant rate written beside it: the stream
// keeps the capture's timing, so the Tests page judges it as it judges the capture, with no
// warning and no failure (a squeezed replay made sessions peak over their announced maxima).
import {
  api, browser, check, checkLine, checkRows, nothingJudged, requireInterface, run, runChecksAgain, sample, sampleTs, screenshot,
  startProgram, until,
} from './harness.mjs'

run('browser_ts_sample', async () => {
  const ts = sampleTs()
  // Histories kept 12 s (two passes of the sample and the checks' 10 s of bitrate): see below.
  const { base, warnings } = await startProgram({ input: ['--ts-file', ts.file, '--ts-file-bps', ts.bps],
    args: ['--storage-duration', '12'] })
  await requireInterface(base)
  await until(async () => (await api(base, '/api/mgc/get_nip_tree?ctx=0').catch(() => [])).length > 0, 'a NIP tree')
  // A whole pass of the 6 s sample measured before the checks run.
  const offset = async () => Date.parse(await api(base, '/api/bitrate/gettimeoffset?ctx=0'))
  const first = await offset()
  await until(async () => (await offset()) - first >= 7000, 'a pass of the sample', 20000)

  const { page, errors } = await browser()
  await page.goto(base + '/#/tests?ctx=0')
  await until(async () => (await page.locator('[data-test=check]').count()) >= 9, 'the checks')
  // Each datagram carries the stream's own time (its place in the file over the rate), so a
  // loaded machine that holds the pacing thread delays the stream without changing its timing.
  // The checks are run again until they have judged the maxima; a stream that does not keep the
  // capture's timing warns on every pass.
  const MAXIMA = 'Sessions stay within their announced maximum bitrate'
  let rows = []
  const clean = await until(async () => {
    rows = await checkRows(page)
    const bad = rows.filter((r) => r.status === 'WARN' || r.status === 'FAIL')
    const judged = rows.some((r) => r.status !== 'N/A' && r.name === MAXIMA)
    if (judged && !bad.length) return true
    await runChecksAgain(page)
    await page.waitForTimeout(500)
    return false
  }, 'a run of the checks without a warning or a failure', 40000).catch(() => false)
  const bad = rows.filter((r) => r.status === 'WARN' || r.status === 'FAIL')
  check(clean && !bad.length, 'no check warns or fails on the TS sample: ' + bad.map(checkLine).join('; '))
  check(rows.some((r) => r.status === 'PASS' && r.name === MAXIMA),
    'the sessions keep their announced maxima: ' + rows.map(checkLine).join('; '))
  await screenshot(page, 'tests-ts-sample')
  // A loaded machine may leave the pacing thread unscheduled for longer than its bucket holds.
  const problems = warnings.filter((w) => !/skerrow::receiver::tokenbucket: Should add/.test(w))
  check(!problems.length, 'the TS replay logs no warning: ' + problems.join('; '))

  // The sample's capture given as a TS file holds no TS packet: its source skips every byte
  // looking for one, then fails, and the context receives nothing. The checks of the stream have
  // nothing to judge, as on a missing file.
  const id = await api(base, '/api/core/create_ctx', { name: 'Capture as TS', ts_file: sample(), ts_bitrate: Math.round(Number(ts.bps)),
    enable_loop: false, average_time_window_ms: 100, sample_rate: 50, max_storage_duration_s: 120 })
  const stats = await until(async () => {
    const s = await api(base, '/api/receiver/get_stats', { ctx: id })
    return s.status === 'Error' ? s : null
  }, 'the capture read as TS to fail')
  check(/holds no complete TS packet/.test(stats.error ?? '') && stats.skipped_bytes === stats.filesize && !stats.last_packet_time,
    'the TS source finds no TS in a capture: ' + JSON.stringify(stats))
  await page.goto(base + `/#/tests?ctx=${id}`)
  const input = page.locator('[data-test=check]:has-text("Input is being read") .badge')
  await until(async () => await input.count() && await input.innerText() === 'FAIL', 'the checks of the capture read as TS')
  nothingJudged(await checkRows(page), `no packet read: ${stats.error}`, 'a capture given as a TS file')
  await screenshot(page, 'tests-capture-as-ts')
  check(errors.length === 0, 'no script error: ' + errors.join('; '))
})
