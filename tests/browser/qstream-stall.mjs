// The stream box input against a local server that plays the box: it streams the bundled TS
// sample at its rate, then stalls with the connection open, then closes the stream. During the
// stall the reader's last packet time stays where the datagrams stopped and the Tests page does
// not pass the input nor the sessions' traffic; once the box closes, the error says so. A box
// that accepts the connection and never answers shows as connecting on the Contexts page.
import http from 'node:http'
import { readFileSync } from 'node:fs'
import {
  api, browser, check, checkLine, checkRows, log, requireInterface, run, runChecksAgain, sampleTs, screenshot, startProgram, until,
} from './harness.mjs'

// Serves `body` at `bps` to the first GET, then holds the response open until end().
function playBox(body, bps) {
  const box = { sentAt: null, response: null }
  const server = http.createServer((req, res) => {
    if (box.response) { res.writeHead(503); res.end(); return }
    box.response = res
    res.writeHead(200, { 'Content-Type': 'video/mp2t' })
    const start = Date.now()
    let sent = 0
    const tick = () => {
      const due = Math.min(body.length, Math.floor(((Date.now() - start) * bps) / 8000))
      if (due > sent) { res.write(body.subarray(sent, due)); sent = due }
      if (sent < body.length) setTimeout(tick, 20)
      else box.sentAt = Date.now()
    }
    tick()
  })
  box.listen = () => new Promise((r) => server.listen(0, '127.0.0.1', () => r(`http://127.0.0.1:${server.address().port}/stream`)))
  box.end = () => box.response?.end()
  box.close = () => { server.closeAllConnections?.(); server.close() }
  return box
}

run('browser_qstream_stall', async () => {
  const ts = sampleTs()
  const box = playBox(readFileSync(ts.file), Number(ts.bps))
  const url = await box.listen()
  // A box that takes the connection and says nothing.
  const mute = http.createServer(() => {})
  await new Promise((r) => mute.listen(0, '127.0.0.1', r))
  try {
    const { base } = await startProgram({ input: ['--qstream-url', url] })
    await requireInterface(base)
    const stats = (ctx = 0) => api(base, '/api/receiver/get_stats', { ctx })

    await until(() => box.sentAt, 'the box to send the whole sample', 30000)
    const stalled = box.sentAt
    await new Promise((r) => setTimeout(r, 1000))
    const first = await stats()
    check(first.status === 'Running' && first.last_packet_time, 'the stream is read: ' + JSON.stringify(first))
    const last = Date.parse(first.last_packet_time)
    check(last <= stalled + 3000, `the last packet time ${first.last_packet_time} is not after the stall's start ${new Date(stalled).toISOString()}`)

    // Twelve seconds into the stall: the last packet time has not moved, and neither the input
    // nor the sessions' traffic pass.
    await new Promise((r) => setTimeout(r, Math.max(0, stalled + 12000 - Date.now())))
    const during = await stats()
    check(during.status === 'Running' && during.last_packet_time === first.last_packet_time,
      `the last packet time stays at the stall's start during the stall: ${JSON.stringify(during)}`)
    const { page, errors } = await browser()
    await page.goto(base + '/#/tests?ctx=0')
    await until(async () => (await page.locator('[data-test=check]').count()) >= 9, 'the checks')
    let rows = await checkRows(page)
    log(rows.map(checkLine).join('\n'))
    const row = (name) => rows.find((r) => r.name === name)
    const input = row('Input is being read')
    check(input?.status === 'FAIL' && input.details.some((d) => /^silent for \d/.test(d)),
      'a stalled stream is not being read: ' + (input ? checkLine(input) : 'missing'))
    const traffic = row('Announced sessions carry traffic')
    check(traffic?.status === 'FAIL' && traffic.details.some((d) => /no packet in the last 10 s/.test(d)),
      'the silent sessions are named: ' + (traffic ? checkLine(traffic) : 'missing'))
    await screenshot(page, 'tests-qstream-stall')

    // The box closes the stream: the error names why, the page shows it.
    box.end()
    const ended = await until(async () => { const s = await stats(); return s.status === 'Error' ? s : null }, 'the input to end')
    check(ended.error === 'The stream box closed the stream', 'the error names the cause: ' + JSON.stringify(ended))
    await runChecksAgain(page)
    await until(async () => {
      rows = await checkRows(page)
      return row('Input is being read')?.details.includes('The stream box closed the stream')
    }, 'the checks to show the error')
    check(row('Announced sessions carry traffic')?.status === 'FAIL', 'no traffic on a closed stream: ' + rows.map(checkLine).join('; '))

    // A box that never answers: connecting, not finished.
    const mutePort = mute.address().port
    const id = await api(base, '/api/core/create_ctx', { name: 'Mute box', qstream_uri: `http://127.0.0.1:${mutePort}/`,
      enable_loop: false, average_time_window_ms: 100, sample_rate: 50, max_storage_duration_s: 120 })
    check((await stats(id)).status === 'Connecting', 'a box that has not answered is connecting')
    await page.goto(base + '/#/')
    const badge = page.locator('[data-test=reader-status][data-status=Connecting]')
    await until(async () => (await badge.count()) === 1 && (await badge.innerText()) === 'connecting', 'the context shown as connecting')
    await screenshot(page, 'contexts-connecting')
    await api(base, '/api/core/remove_ctx', { ctx: id })
    check(errors.length === 0, 'no script error: ' + errors.join('; '))
  } finally {
    box.close()
    mute.closeAllConnections?.()
    mute.close()
  }
})
