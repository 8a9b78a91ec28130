// Shared kit of the browser tests: starts the program on a free port replaying the bundled
// sample, drives Debian's chromium through playwright-core, saves screenshots, skips cleanly.
import { spawn, spawnSync } from 'node:child_process'
import { createRequire } from 'node:module'
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, symlinkSync, writeFileSync } from 'node:fs'
import http from 'node:http'
import net from 'node:net'
import { tmpdir } from 'node:os'
import { extname, join, normalize } from 'node:path'

export const SKIP = 77
const env = process.env
const program = env.SKERROW_PROGRAM
const samplePcap = env.SKERROW_SAMPLE_PCAP
const webDir = env.SKERROW_WEB_DIR
const shots = env.SKERROW_SCREENSHOT_DIR || join(tmpdir(), 'skerrow-browser-shots')
const xsdDir = env.SKERROW_XSD_DIR
const chromiumPath = env.SKERROW_CHROMIUM || '/usr/bin/chromium'

const cleanups = []
let finished = false

export function log(...a) { console.log(...a) }

export class Skip extends Error {}
export function skip(message) { throw new Skip(message) }

export function check(cond, message) {
  if (!cond) throw new Error('Check failed: ' + message)
}

export function sample() { return samplePcap }
// The bundled sample as a TS file and the constant rate it replays at, written beside the capture.
export function sampleTs() {
  const file = samplePcap.replace(/\.pcap$/, '.ts')
  if (!existsSync(file) || !existsSync(file + '.bps')) {
    skip(`the bundled TS sample is missing (${file}); build the nip-sample target`)
  }
  return { file, bps: readFileSync(file + '.bps', 'utf8').trim() }
}

// Runs one test body; the exit code tells CTest: 0 pass, 77 skipped, 1 failed.
export async function run(name, body) {
  const t0 = Date.now()
  const guard = setTimeout(() => { console.error(`${name}: timed out`); finish(1) }, Number(env.SKERROW_BROWSER_TIMEOUT_MS || 80000))
  let code = 0
  try {
    if (!program || !existsSync(program)) skip(`the program is not built (${program ?? 'SKERROW_PROGRAM unset'})`)
    if (!samplePcap || !existsSync(samplePcap)) skip(`the bundled sample capture is missing (${samplePcap ?? 'SKERROW_SAMPLE_PCAP unset'}); build the nip-sample target`)
    if (!existsSync(chromiumPath)) skip(`no browser at ${chromiumPath} (install Debian's chromium)`)
    await body()
    log(`${name}: passed in ${((Date.now() - t0) / 1000).toFixed(1)} s`)
  } catch (e) {
    if (e instanceof Skip) {
      log(`SKIPPED ${name}: ${e.message}`)
      code = SKIP
    } else {
      console.error(`${name}: FAILED: ${e.stack || e}`)
      code = 1
    }
  }
  clearTimeout(guard)
  await finish(code)
}

async function finish(code) {
  if (finished) return
  finished = true
  for (const c of cleanups.reverse()) {
    try { await c() } catch { /* best effort */ }
  }
  process.exit(code)
}

function tempDir(prefix) {
  const d = mkdtempSync(join(tmpdir(), prefix))
  cleanups.push(() => rmSync(d, { recursive: true, force: true }))
  return d
}

// Starts the program replaying the sample (or `pcap`, or the input options `input`); resolves with
// its base URL once it has logged the port it bound. `warnings` collects every log line at warning
// level or above; `logEnv` adds to its environment (SKERROW_LOG, say).
export async function startProgram({ args = [], pcap = samplePcap, input = ['--pcap-file', pcap], logEnv = {} } = {}) {
  const work = tempDir('skerrow-browser-')
  // The validation routes read their schemas from ./xsd of the working directory.
  if (xsdDir && existsSync(xsdDir)) symlinkSync(xsdDir, join(work, 'xsd'))
  const child = spawn(program, ['--bind-addr', '127.0.0.1:0', ...input, ...args], {
    cwd: work,
    env: { ...env, NO_COLOR: '1', ASAN_OPTIONS: env.ASAN_OPTIONS || 'detect_leaks=0', ...logEnv },
    stdio: ['ignore', 'pipe', 'pipe'],
  })
  const output = []
  const warnings = []
  const lines = []
  for (const stream of [child.stdout, child.stderr]) {
    let partial = ''
    stream.on('data', (buf) => {
      const text = partial + buf.toString('latin1')
      const cut = text.lastIndexOf('\n')
      partial = text.slice(cut + 1)
      for (const line of text.slice(0, cut + 1).split('\n')) {
        if (/^\S+\s+(warning|error|critical)\s/.test(line)) warnings.push(line)
        if (logEnv.SKERROW_LOG) lines.push(line)
      }
    })
  }
  cleanups.push(() => new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) return resolve()
    const t = setTimeout(() => { child.kill('SIGKILL') }, 5000)
    child.once('exit', () => { clearTimeout(t); resolve() })
    child.kill('SIGTERM')
  }))
  const port = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('the program did not log its port within 20 s:\n' + output.join(''))), 20000)
    const onData = (buf) => {
      const text = buf.toString('latin1')
      output.push(text)
      if (output.length > 400) output.shift()
      const m = /Listening on http:\/\/(?:\[[^\]]*\]|[\d.]+):(\d+)/.exec(output.join(''))
      if (m) { clearTimeout(timer); resolve(Number(m[1])) }
    }
    child.stdout.on('data', onData)
    child.stderr.on('data', onData)
    child.once('exit', (c, s) => { clearTimeout(timer); reject(new Error(`the program ended (${c ?? s}) before serving:\n${output.join('')}`)) })
  })
  let base = `http://127.0.0.1:${port}`
  if (env.SKERROW_BROWSER_DEV_UI) base = await devProxy(env.SKERROW_BROWSER_DEV_UI, port)
  return { base, child, output, warnings, lines }
}

// Development aid, never used by CTest: serves a built interface folder and passes everything
// else (API, websocket, documentation page) to the program.
async function devProxy(dir, port) {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.json': 'application/json', '.png': 'image/png' }
  const server = http.createServer((req, res) => {
    const path = req.url.split('?')[0]
    const file = normalize(join(dir, path === '/' ? 'index.html' : path))
    if (file.startsWith(normalize(dir)) && existsSync(file) && statSync(file).isFile()) {
      res.writeHead(200, { 'Content-Type': types[extname(file)] || 'application/octet-stream' })
      res.end(readFileSync(file))
      return
    }
    const up = http.request({ host: '127.0.0.1', port, path: req.url, method: req.method, headers: req.headers }, (r) => {
      res.writeHead(r.statusCode, r.headers)
      r.pipe(res)
    })
    up.on('error', () => { res.writeHead(502); res.end() })
    req.pipe(up)
  })
  server.on('upgrade', (req, socket, head) => {
    const up = net.connect(port, '127.0.0.1', () => {
      up.write(`${req.method} ${req.url} HTTP/1.1\r\n` + Object.entries(req.headers).map(([k, v]) => `${k}: ${v}\r\n`).join('') + '\r\n')
      up.write(head)
      socket.pipe(up).pipe(socket)
    })
    up.on('error', () => socket.destroy())
    socket.on('error', () => up.destroy())
  })
  await new Promise((r) => server.listen(0, '127.0.0.1', r))
  cleanups.push(() => new Promise((r) => { server.closeAllConnections?.(); server.close(() => r()) }))
  return `http://127.0.0.1:${server.address().port}`
}

// A capture generated for one test by the capture generator from a description of
// tests/browser/ (its file name) or given as an object, in a folder removed at the end; the
// description's relative paths are read from `dataDir` (default: the description's folder).
export function generateCapture(description, { dataDir } = {}) {
  const capgen = env.SKERROW_CAPGEN
  if (!capgen || !existsSync(capgen)) skip(`the capture generator is not built (${capgen ?? 'SKERROW_CAPGEN unset'})`)
  const dir = tempDir('skerrow-capture-')
  const out = join(dir, 'capture.pcap')
  let path = join(import.meta.dirname ?? new URL('.', import.meta.url).pathname, String(description))
  if (typeof description === 'object') {
    path = join(dir, 'description.json')
    writeFileSync(path, JSON.stringify(description))
  }
  const r = spawnSync(capgen, [path, '--pcap', out, ...(dataDir ? ['--data-dir', dataDir] : [])],
    { env: { ...env, ASAN_OPTIONS: env.ASAN_OPTIONS || 'detect_leaks=0' }, encoding: 'utf8' })
  if (r.status !== 0) throw new Error(`capture generator failed (${r.status}): ${r.stderr}`)
  return out
}

// A classic pcap (microseconds, Ethernet) of UDP datagrams over IPv4, in a folder removed at the
// end: each datagram { ms (after `startS`), src, dst, sport, dport, payload }.
export function udpCapture(datagrams, startS = 1767225600) {
  const dir = tempDir('skerrow-capture-')
  const out = join(dir, 'capture.pcap')
  const head = Buffer.alloc(24)
  head.writeUInt32LE(0xa1b2c3d4, 0)
  head.writeUInt16LE(2, 4)
  head.writeUInt16LE(4, 6)
  head.writeUInt32LE(65535, 16)
  head.writeUInt32LE(1, 20)
  const parts = [head]
  for (const d of datagrams) {
    const payload = Buffer.from(d.payload)
    const frame = Buffer.alloc(14 + 20 + 8 + payload.length)
    frame.writeUInt16BE(0x0800, 12)
    const ip = frame.subarray(14, 34)
    ip.writeUInt8(0x45, 0)
    ip.writeUInt16BE(20 + 8 + payload.length, 2)
    ip.writeUInt8(64, 8)
    ip.writeUInt8(17, 9)
    Buffer.from(d.src.split('.').map(Number)).copy(ip, 12)
    Buffer.from(d.dst.split('.').map(Number)).copy(ip, 16)
    let sum = 0
    for (let i = 0; i < 20; i += 2) sum += ip.readUInt16BE(i)
    while (sum > 0xffff) sum = (sum & 0xffff) + (sum >>> 16)
    ip.writeUInt16BE(~sum & 0xffff, 10)
    frame.writeUInt16BE(d.sport, 34)
    frame.writeUInt16BE(d.dport, 36)
    frame.writeUInt16BE(8 + payload.length, 38)
    payload.copy(frame, 42)
    const rec = Buffer.alloc(16)
    const us = Math.round(d.ms * 1000)
    rec.writeUInt32LE(startS + Math.floor(us / 1e6), 0)
    rec.writeUInt32LE(us % 1e6, 4)
    rec.writeUInt32LE(frame.length, 8)
    rec.writeUInt32LE(frame.length, 12)
    parts.push(rec, frame)
  }
  writeFileSync(out, Buffer.concat(parts))
  return out
}

// The times (ms since 1970, with their microseconds) of the first and the newest record of a
// classic pcap in microseconds, read from the file itself.
export function packetTimes(pcap) {
  const b = readFileSync(pcap)
  if (b.readUInt32LE(0) !== 0xa1b2c3d4) throw new Error(`${pcap}: not a little-endian microsecond pcap`)
  let first = null
  let newest = null
  for (let at = 24; at + 16 <= b.length;) {
    const t = b.readUInt32LE(at) * 1000 + b.readUInt32LE(at + 4) / 1000
    first ??= t
    newest = newest == null ? t : Math.max(newest, t)
    at += 16 + b.readUInt32LE(at + 8)
  }
  return { first, newest }
}
export const newestPacketTime = (pcap) => packetTimes(pcap).newest

// The page pieces the tests need answered by the program, checked before the browser starts.
export async function api(base, path, body) {
  const res = await fetch(base + path, body === undefined ? {} : {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
  })
  const text = await res.text()
  if (!res.ok) { const e = new Error(`${path}: ${res.status} ${text}`); e.status = res.status; throw e }
  return text ? JSON.parse(text) : null
}

export async function openapiPaths(base) {
  try { return Object.keys((await api(base, '/api-docs/openapi.json')).paths ?? {}) } catch { return [] }
}

export async function requireRoutes(base, routes, what) {
  const paths = await openapiPaths(base)
  const missing = routes.filter((r) => !paths.includes(r))
  if (missing.length) skip(`${what}: the program has no route ${missing.join(', ')} yet`)
}

export async function requireInterface(base) {
  const res = await fetch(base + '/')
  const text = await res.text()
  if (!res.ok || !text.includes('id="app"')) {
    skip(`the program does not serve the web interface at / (status ${res.status}); configure with -DSKERROW_WEB=ON`)
  }
}

// Debian's chromium under playwright-core (never a downloaded browser), 1280x800.
export async function browser() {
  const require = createRequire(join(webDir || '.', 'package.json'))
  let pw
  try { pw = require('playwright-core') } catch { skip(`playwright-core is not installed under ${webDir} (run npm ci in web/)`) }
  const profile = tempDir('skerrow-chromium-')
  const context = await pw.chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    viewport: { width: 1280, height: 800 },
    acceptDownloads: true,
    timeout: 30000,
  })
  cleanups.push(() => context.close())
  const page = context.pages()[0] ?? await context.newPage()
  page.setDefaultTimeout(15000)
  const errors = []
  page.on('pageerror', (e) => errors.push(String(e)))
  return { context, page, errors }
}

export async function screenshot(page, name) {
  mkdirSync(shots, { recursive: true })
  const path = join(shots, `${name}.png`)
  await page.screenshot({ path })
  log(`screenshot ${path}`)
}

// The window widths at which pages whose tables must fit their card are checked: the narrowest
// layout, the screenshots' own width and a wide one.
export const TABLE_WIDTHS = [1000, 1280, 1400]

// The tables of the page that are wider than the card holding them (they would scroll sideways
// or be cut), each as a line naming the card and both widths.
export async function overflowingTables(page) {
  return page.$$eval('table', (tables) => tables.filter((t) => t.offsetParent !== null).flatMap((t) => {
    const card = t.closest('.card')
    if (!card) return []
    const cs = getComputedStyle(card)
    const room = card.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight)
    const wide = Math.max(t.scrollWidth, t.getBoundingClientRect().width)
    if (wide <= room + 1) return []
    const what = card.dataset.test ?? card.querySelector('h2')?.textContent?.trim() ?? 'a card'
    return [`${what}: table of ${Math.round(wide)} px in ${Math.round(room)} px`]
  }))
}

// For each element of `selector`: its text and how each of its lines on screen ends: the last
// character, or " " when the line broke at a space.
export async function lineEnds(page, selector) {
  return page.$$eval(selector, (els) => els.map((el) => {
    const ends = []
    let last = null
    let space = false
    const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT)
    for (let t = walker.nextNode(); t; t = walker.nextNode()) {
      for (let i = 0; i < t.length; i++) {
        if (/\s/.test(t.data[i])) { space = true; continue }
        const r = document.createRange()
        r.setStart(t, i)
        r.setEnd(t, i + 1)
        const top = Math.round(r.getBoundingClientRect().top)
        if (last && top > last.top + 2) ends.push(space ? ' ' : last.ch)
        last = { top, ch: t.data[i] }
        space = false
      }
    }
    return { text: el.textContent, ends }
  }))
}

// The Tests page's checks run again, for a test waiting for a verdict (unless a run is still on).
export async function runChecksAgain(page) {
  if (!(await page.locator('[data-test=run-checks]').isDisabled())) await page.click('[data-test=run-checks]')
}

// The Tests page's checks that judge the stream (all but the input's and the NIP tree's).
const STREAM_CHECKS = ['Announcement channel received', 'NIP announcement channel information (NACI) received',
  'Multicast gateway configuration received', 'Every session seen is announced', 'Announced sessions carry traffic',
  'Sessions stay within their announced maximum bitrate', 'Carousel files received completely',
  'Announced resources are in their carousel', 'Files repeat within their target acquisition latency']

// The rows of the Tests page as shown: badge, check name and detail lines.
export function checkRows(page) {
  return page.$$eval('[data-test=check]', (els) => els.map((e) => ({
    status: e.querySelector('.badge').textContent.trim(), name: e.querySelector('td:nth-child(2) > div').textContent.trim(),
    details: [...e.querySelectorAll('li')].map((li) => li.textContent.replace(/\s+/g, ' ').trim()) })))
}
export const checkLine = (r) => `${r.status} ${r.name}: ${r.details.join(' / ')}`

// A context that received nothing has nothing to judge: every check of the stream in `rows`
// reads N/A with `reason` as its only line.
export function nothingJudged(rows, reason, where) {
  for (const name of STREAM_CHECKS) {
    const row = rows.find((r) => r.name === name)
    check(row && row.status === 'N/A' && row.details.length === 1 && row.details[0] === reason,
      `${where}: "${name}" reads N/A, ${reason}: ${row ? checkLine(row) : 'missing'}`)
  }
}

export function endpointKey(ep) {
  return [ep.NetworkSourceAddress ?? '', ep.NetworkDestinationGroupAddress, ep.TransportDestinationPort,
    ep.MediaTransportSessionIdentifier ?? ''].join('|')
}

// Waits until a context's capture, played once, has been read to its end; gives its reader's
// statistics. A context just created shows the record's first "Stopped" for a moment, before its
// reader has opened the file: only a position at the file's end is the end.
export async function playedOnce(base, ctx, what, ms = 30000) {
  return until(async () => {
    const s = await api(base, '/api/receiver/get_stats', { ctx })
    return s.status === 'Stopped' && s.filesize != null && s.position === s.filesize ? s : null
  }, what, ms)
}

// Waits until fn() gives a truthy value (polling; for API data that arrives with the replay).
export async function until(fn, what, ms = 15000) {
  const end = Date.now() + ms
  let last
  while (Date.now() < end) {
    try { last = await fn(); if (last) return last } catch (e) { last = e }
    await new Promise((r) => setTimeout(r, 250))
  }
  throw new Error(`timed out waiting for ${what}${last instanceof Error ? ': ' + last.message : ''}`)
}
