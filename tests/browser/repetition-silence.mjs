// The repetition check on the Tests page against silences. A session that falls silent for good
// while the others go on (the bundled sample's description, 40 s long, its RaptorQ session silent
// from 10 s to the end), played once: each of its files warns, named, with the time since its
// last start to the capture's newest packet, and no other file does. A whole input that pauses
// (every session of the sample silent for 9 s, then on again): while nothing comes, the check
// keeps the verdict it had before the pause, on every run; it does not make every file overdue.
import { existsSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import {
  api, browser, check, checkLine, checkRows, generateCapture, log, packetTimes, playedOnce, requireInterface, run, runChecksAgain,
  screenshot, startProgram, until,
} from './harness.mjs'

const CHECK = 'Files repeat within their target acquisition latency'
const MGC = 'urn:dvb:metadata:cs:NativeIPMulticastTransportObjectTypeCS:2023:bootstrap'
const AC_GROUP = '224.0.23.14'
const root = join(import.meta.dirname, '..', '..')
function sampleDescription() {
  const shared = existsSync(join(root, '../shared/samples/nip/test-197/test-197.nif.xml'))
  return JSON.parse(readFileSync(join(root, 'tools/capgen/samples', shared ? 'nip-sample.json' : 'nip-sample-inline.json'), 'utf8'))
}
const settings = { enable_loop: false, average_time_window_ms: 100, sample_rate: 50, max_storage_duration_s: 120 }

const SILENT_FROM_MS = 10000
const GONE_MS = 40000
function sessionGone() {
  const d = sampleDescription()
  d.duration_ms = GONE_MS
  const s = d.sessions.find((x) => x.fec?.scheme === 'raptorq')
  s.pauses = [[SILENT_FROM_MS, GONE_MS]]
  return { pcap: generateCapture(d, { dataDir: root }), group: s.group }
}
const PAUSE = { from: 6000, to: 15000 } // shorter than the FLUTE session time-out: nothing closes
function inputPaused() {
  const d = sampleDescription()
  d.duration_ms = 19000
  for (const s of d.sessions) s.pauses = [[PAUSE.from, PAUSE.to]]
  return generateCapture(d, { dataDir: root })
}

// The files the gateway configuration announces on the session of `group`, with their targets
// (ms), read from its XML as the capture generator writes it.
function announcedOn(xml, group) {
  const out = new Map()
  for (const block of xml.split('<MulticastGatewayConfigurationTransportSession').slice(1)) {
    if (/<NetworkDestinationGroupAddress>([^<]+)</.exec(block)?.[1] !== group) continue
    for (const m of block.matchAll(/<ResourceLocator targetAcquisitionLatency="PT(\d+)\.(\d{3})S">([^<]+)<\/ResourceLocator>/g)) {
      out.set(m[3], Number(m[1]) * 1000 + Number(m[2]))
    }
  }
  return out
}

run('browser_repetition_silence', async () => {
  const { base } = await startProgram()
  await requireInterface(base)
  const gone = sessionGone()
  const goneCtx = await api(base, '/api/core/create_ctx', { name: 'A session gone for good', pcap_file: gone.pcap, ...settings })
  const pausedPcap = inputPaused()
  const paused = await api(base, '/api/core/create_ctx', { name: 'The whole input paused', pcap_file: pausedPcap, ...settings })
  const pausedAt = Date.now()

  const { page, errors } = await browser()
  const verdictOn = async (ctx, what) => {
    await page.goto('about:blank')
    await page.goto(base + `/#/tests?ctx=${ctx}`)
    await until(async () => (await checkRows(page)).length >= 10, `the checks of ${what}`)
    return until(async () => {
      const row = (await checkRows(page)).find((r) => r.name === CHECK)
      if (row && row.status !== 'N/A') return row
      await runChecksAgain(page)
      return null
    }, `a verdict of "${CHECK}" on ${what}`)
  }

  // The whole input paused: once it has stood longer than any file's allowance, the check still
  // reads as before the pause, on each run while nothing comes.
  const { first } = packetTimes(pausedPcap)
  const newest = async () => Date.parse(await api(base, `/api/bitrate/lastpackettime?ctx=${paused}`))
  await until(async () => Date.now() - pausedAt > PAUSE.from + 3500, 'the pause to outlast the files\' allowances', 15000)
  const held = await newest()
  check(held < first + PAUSE.from, `the input stands at its pause (newest packet ${held - first} ms in)`)
  const ranAt = page.locator('[data-test=tests-page] .panel-head .muted.small')
  let runs = 0
  for (let row = await verdictOn(paused, 'the input paused'); ; runs++) {
    check(row.status === 'PASS', 'a whole input paused keeps its verdict: ' + checkLine(row))
    if (Date.now() - pausedAt > PAUSE.to - 2500) break
    const before = await ranAt.innerText()
    await runChecksAgain(page)
    await until(async () => (await ranAt.innerText()) !== before, 'the checks run again')
    row = (await checkRows(page)).find((r) => r.name === CHECK)
  }
  check(await newest() === held, 'the input did not go on while the checks ran')
  check(runs >= 1, `the checks ran again during the pause (${runs} times)`)
  await screenshot(page, 'tests-repetition-input-paused')

  // The session gone for good: its files, announced with targets of 1 s and 2 s, warn with the
  // time since their last start, to the 10 ms shown; every other file repeats in time.
  await playedOnce(base, goneCtx, 'the capture with a session gone for good', 60000)
  const end = packetTimes(gone.pcap).newest
  const tree = await api(base, `/api/mgc/get_nip_tree?ctx=${goneCtx}`)
  const channel = tree.find((n) => n.endpoint.NetworkDestinationGroupAddress === AC_GROUP && Number(n.endpoint.MediaTransportSessionIdentifier) === 0)
  const silent = tree.find((n) => n.endpoint.NetworkDestinationGroupAddress === gone.group)
  check(channel && silent, 'the channel and the silent session are in the tree')
  const xml = (await api(base, '/api/carousels/get_file', { ctx: goneCtx, endpoint: channel.endpoint, content_location: MGC })).xml
  const files = announcedOn(xml, gone.group)
  check(files.size === 3 && [...files.values()].every((ms) => ms === 1000 || ms === 2000),
    `the silent session's files are announced with targets of 1 s and 2 s: ${JSON.stringify([...files])}`)
  const since = new Map()
  for (const loc of files.keys()) {
    const rate = await api(base, '/api/carousels/get_file_rate', { ctx: goneCtx, endpoint: silent.endpoint, content_location: loc })
    const last = Math.max(...rate.samples.map((s) => Date.parse(s.start_time)))
    since.set(loc, end - last)
    check(end - last > GONE_MS - SILENT_FROM_MS - 1000, `${loc} last started before the silence: ${end - last} ms before the end`)
  }
  const row = await verdictOn(goneCtx, 'the capture with a session gone for good')
  log(checkLine(row))
  check(row.status === 'WARN', 'the files of a session gone for good warn: ' + checkLine(row))
  check(row.details.length === files.size, 'only the silent session\'s files warn: ' + checkLine(row))
  for (const [loc, ms] of files) {
    const line = row.details.find((d) => d.startsWith(loc + ':')) ?? ''
    const m = new RegExp(`: not started again for (\\d+\\.\\d\\d) s, announced PT${ms / 1000}(\\.0+)?S$`).exec(line)
    check(m, `the warning names ${loc}, the time since its last start and its target: ` + checkLine(row))
    check(Math.abs(Number(m[1]) * 1000 - since.get(loc)) <= 6,
      `the time shown for ${loc} (${m[1]} s) is the capture's newest packet less its last start (${since.get(loc)} ms)`)
  }
  await screenshot(page, 'tests-repetition-session-gone')
  check(errors.length === 0, 'no script error: ' + errors.join('; '))
})
