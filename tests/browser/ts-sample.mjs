// The bundled sample as a TS file, replayed at the constant rate written beside it: the stream
// keeps the capture's timing, so the Tests page judges it as it judges the capture, with no
// warning and no failure (a squeezed replay made sessions peak over their announced maxima).
import { api, browser, check, requireInterface, run, sampleTs, screenshot, startProgram, until } from './harness.mjs'

run('browser_ts_sample', async () => {
  const ts = sampleTs()
  const { base, warnings } = await startProgram({ input: ['--ts-file', ts.file, '--ts-file-bps', ts.bps] })
  await requireInterface(base)
  await until(async () => (await api(base, '/api/mgc/get_nip_tree?ctx=0').catch(() => [])).length > 0, 'a NIP tree')
  // A whole pass of the 6 s sample measured before the checks run.
  const offset = async () => Date.parse(await api(base, '/api/bitrate/gettimeoffset?ctx=0'))
  const first = await offset()
  await until(async () => (await offset()) - first >= 7000, 'a pass of the sample', 20000)

  const { page, errors } = await browser()
  await page.goto(base + '/#/tests?ctx=0')
  await until(async () => (await page.locator('[data-test=check]').count()) >= 9, 'the checks')
  const max = page.locator('[data-test=check]:has-text("Sessions stay within their announced maximum bitrate") .badge')
  // A session needs a second of traffic in the series before its peak is measured.
  await until(async () => {
    if (await max.innerText() !== 'N/A') return true
    if (!(await page.locator('[data-test=run-checks]').isDisabled())) await page.click('[data-test=run-checks]')
    return false
  }, 'a verdict on the sessions\' maxima')
  const rows = await page.$$eval('[data-test=check]', (els) => els.map((e) => ({
    status: e.querySelector('.badge').textContent.trim(), text: e.innerText.replace(/\s+/g, ' ') })))
  const bad = rows.filter((r) => r.status === 'WARN' || r.status === 'FAIL')
  check(!bad.length, 'no check warns or fails on the TS sample: ' + bad.map((r) => `${r.status} ${r.text}`).join('; '))
  check(rows.some((r) => r.status === 'PASS' && r.text.includes('Sessions stay within their announced maximum bitrate')),
    'the sessions keep their announced maxima: ' + rows.map((r) => `${r.status} ${r.text}`).join('; '))
  await screenshot(page, 'tests-ts-sample')
  // A loaded machine may leave the pacing thread unscheduled for longer than its bucket holds.
  const problems = warnings.filter((w) => !/skerrow::receiver::tokenbucket: Should add/.test(w))
  check(!problems.length, 'the TS replay logs no warning: ' + problems.join('; '))
  check(errors.length === 0, 'no script error: ' + errors.join('; '))
})
