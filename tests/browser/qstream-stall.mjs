// The stream box input against a local server that plays the box: it streams the first half of
// the bundled TS sample at its rate, stalls for 15 s with the connection open (longer than a
// session's time-out), streams the second half, then closes the stream. During the stall the
// reader's last packet time stays where the datagrams stopped and the Tests page does not pass
// the input nor the sessions' traffic, nor does it say any file overdue. After it, the NIP tree is as before the stall at every
// moment, each file keeps the receptions it had before it, and the repetition check warns of the
// stall's gap. Once the box closes, the error says so. A box that answered and sends nothing
// fails "Input is being read" after 10 s like a stalled one; a box that never answers shows as
// connecting on the Contexts page.
import http from 'node:http'
import { readFileSync } from 'node:fs'
import {
  api, browser, check, checkLine, checkRows, endpointKey, log, requireInterface, run, runChecksAgain, sampleTs, screenshot,
  startProgram, until,
} from './harness.mjs'

const STALL_MS = 15000

// Serves `body` at `bps` to the first GET: up to `stallAt` bytes, then nothing for `stallMs`,
// then the rest; then holds the response open until end().
function playBox(body, bps, stallAt, stallMs) {
  const box = { stalledAt: null, resumedAt: null, sentAt: null, response: null }
  const server = http.createServer((req, res) => {
    if (box.response) { res.writeHead(503); res.end(); return }
    box.response = res
    res.writeHead(200, { 'Content-Type': 'video/mp2t' })
    let start = Date.now()
    let from = 0 // bytes sent before `start`
    let sent = 0
    const tick = () => {
      const limit = box.resumedAt ? body.length : stallAt
      const due = Math.min(limit, from + Math.floor(((Date.now() - start) * bps) / 8000))
      if (due > sent) { res.write(body.subarray(sent, due)); sent = due }
      if (sent === stallAt && !box.stalledAt) {
        box.stalledAt = Date.now()
        setTimeout(() => { box.resumedAt = Date.now(); start = box.resumedAt; from = sent; tick() }, stallMs)
        return
      }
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

// Answers with a stream's head and sends nothing.
function silentBox() {
  const server = http.createServer((req, res) => { res.writeHead(200, { 'Content-Type': 'video/mp2t' }); res.flushHeaders() })
  return {
    listen: () => new Promise((r) => server.listen(0, '127.0.0.1', () => r(`http://127.0.0.1:${server.address().port}/`))),
    close: () => { server.closeAllConnections?.(); server.close() },
  }
}

// Each node of a NIP tree: its endpoint, its kind, and whether it waits for a gateway configuration.
const treeKeys = (nodes) => new Set(nodes.map((n) => `${endpointKey(n.endpoint)} ${typeof n.session === 'string' ? n.session : Object.keys(n.session)[0]}${n.waiting_for_mgc ? ' waiting' : ''}`))

run('browser_qstream_stall', async () => {
  const ts = sampleTs()
  const sample = readFileSync(ts.file)
  const half = Math.floor(sample.length / 2 / 188) * 188
  const box = playBox(sample, Number(ts.bps), half, STALL_MS)
  const url = await box.listen()
  const quiet = silentBox()
  const quietUrl = await quiet.listen()
  // A box that takes the connection and says nothing.
  const mute = http.createServer(() => {})
  await new Promise((r) => mute.listen(0, '127.0.0.1', r))
  try {
    const { base } = await startProgram({ input: ['--qstream-url', url] })
    await requireInterface(base)
    const stats = (ctx = 0) => api(base, '/api/receiver/get_stats', { ctx })
    const tree = (ctx = 0) => api(base, `/api/mgc/get_nip_tree?ctx=${ctx}`)
    const quietCtx = await api(base, '/api/core/create_ctx', { name: 'Quiet box', qstream_uri: quietUrl,
      enable_loop: false, average_time_window_ms: 100, sample_rate: 50, max_storage_duration_s: 120 })
    const quietSince = Date.now()

    await until(() => box.stalledAt, 'the box to send half the sample', 30000)
    const stalled = box.stalledAt
    await new Promise((r) => setTimeout(r, 1000))
    const first = await stats()
    check(first.status === 'Running' && first.last_packet_time, 'the stream is read: ' + JSON.stringify(first))
    const last = Date.parse(first.last_packet_time)
    check(last <= stalled + 3000, `the last packet time ${first.last_packet_time} is not after the stall's start ${new Date(stalled).toISOString()}`)
    const nodes = await tree()
    const before = treeKeys(nodes)
    // Each file's first reception, before the stall.
    const firsts = new Map()
    for (const n of nodes) {
      for (const r of (await api(base, '/api/carousels/get_file_rates', { ctx: 0, endpoint: n.endpoint })) ?? []) {
        if (r.samples.length) firsts.set(`${endpointKey(n.endpoint)} ${r.content_location}`, r.samples[0].start_time)
      }
    }
    check(firsts.size >= 10, `files received before the stall: ${firsts.size}`)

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
    // The files are judged on the stream's own time, which stands still: none has grown overdue.
    const repeating = row('Files repeat within their target acquisition latency')
    check(repeating && !repeating.details.some((d) => d.includes('not started again')),
      'a stalled stream makes no file overdue: ' + (repeating ? checkLine(repeating) : 'missing'))
    await screenshot(page, 'tests-qstream-stall')

    // The box that answered and sent nothing, more than 10 s on: as silent as a stalled one.
    await new Promise((r) => setTimeout(r, Math.max(0, quietSince + 10500 - Date.now())))
    await page.goto(base + `/#/tests?ctx=${quietCtx}`)
    const quietInput = await until(async () => {
      const r = (await checkRows(page)).find((x) => x.name === 'Input is being read')
      return r?.details.some((d) => /since the stream box answered/.test(d)) ? r : null
    }, 'the quiet box\'s checks')
    check(quietInput.status === 'FAIL', 'a box that answered and sends nothing fails: ' + checkLine(quietInput))

    // The stall ends: the tree stays as it was at every moment, the files keep their receptions
    // from before it.
    await until(() => box.resumedAt, 'the box to go on', STALL_MS)
    while (!box.sentAt || Date.now() < box.sentAt + 2000) {
      const now = treeKeys(await tree())
      const lost = [...before].filter((k) => !now.has(k))
      check(!lost.length, `the NIP tree after the stall keeps every node it had before: gone ${lost.join('; ')}`)
      await new Promise((r) => setTimeout(r, 250))
    }
    const after = await stats()
    check(Date.parse(after.last_packet_time) >= box.resumedAt, 'the stream is read again: ' + JSON.stringify(after))
    for (const n of nodes) {
      for (const r of (await api(base, '/api/carousels/get_file_rates', { ctx: 0, endpoint: n.endpoint })) ?? []) {
        const key = `${endpointKey(n.endpoint)} ${r.content_location}`
        if (!firsts.has(key)) continue
        check(r.samples[0]?.start_time === firsts.get(key), `${key} keeps its first reception ${firsts.get(key)}: ${r.samples[0]?.start_time}`)
      }
    }
    await page.goto(base + '/#/tests?ctx=0')
    const repeat = await until(async () => {
      rows = await checkRows(page)
      const r = row('Files repeat within their target acquisition latency')
      return r && r.status !== 'N/A' ? r : null
    }, 'the checks after the stall')
    log(rows.map(checkLine).join('\n'))
    check(repeat?.status === 'WARN' && repeat.details.some((d) => {
      const m = /longest interval ([\d.]+) s/.exec(d)
      return m && Number(m[1]) * 1000 >= STALL_MS
    }), 'the stall\'s gap warns: ' + (repeat ? checkLine(repeat) : 'missing'))
    await screenshot(page, 'tests-qstream-after-stall')

    // The box closes the stream: the error names why, the page shows it.
    box.end()
    const ended = await until(async () => { const s = await stats(); return s.status === 'Error' ? s : null }, 'the input to end')
    check(ended.error === 'The stream box closed the stream', 'the error names the cause: ' + JSON.stringify(ended))
    await runChecksAgain(page)
    await until(async () => {
      rows = await checkRows(page)
      return row('Input is being read')?.details.includes('The stream box closed the stream')
    }, 'the checks to show the error')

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

    // Ten seconds after the closed stream's last packet, its sessions carry no traffic.
    await new Promise((r) => setTimeout(r, Math.max(0, Date.parse(after.last_packet_time) + 10500 - Date.now())))
    await page.goto(base + '/#/tests?ctx=0')
    await until(async () => {
      rows = await checkRows(page)
      return row('Announced sessions carry traffic')?.status === 'FAIL'
    }, 'no traffic on a closed stream')
    check(errors.length === 0, 'no script error: ' + errors.join('; '))
  } finally {
    box.close()
    quiet.close()
    mute.closeAllConnections?.()
    mute.close()
  }
})
