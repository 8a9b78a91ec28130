// The tests page runs its stream checks on the sample, and says what an input without FLUTE read;
// the licences page lists the packages.
import { spawnSync } from 'node:child_process'
import { readFileSync } from 'node:fs'
import {
  api, browser, check, checkLine as line, checkRows, generateCapture, nothingJudged, overflowingTables, playedOnce, TABLE_WIDTHS, requireInterface,
  run, runChecksAgain, screenshot, startProgram, udpCapture, until,
} from './harness.mjs'

// The Debian source packages of the shared libraries the program names as needed, by the files
// the dynamic loader finds for them (under /lib or /usr/lib, as the package database knows them);
// the compiler's and the C library's runtime apart.
function neededSources(program) {
  const run = (cmd, args) => spawnSync(cmd, args, { encoding: 'utf8' }).stdout ?? ''
  const needed = [...run('readelf', ['-d', program]).matchAll(/\(NEEDED\)\s+Shared library: \[([^\]]+)\]/g)].map((m) => m[1])
  const found = new Map([...run('ldd', [program]).matchAll(/^\s*(\S+) => (\/\S+)/gm)].map((m) => [m[1], m[2]]))
  const twins = (p) => [p, p.startsWith('/usr/lib/') ? p.slice(4) : '/usr' + p]
  const owner = new Map([...run('dpkg-query', ['-S', ...needed.flatMap((so) => twins(found.get(so) ?? `/${so}`))])
    .matchAll(/^([^\s,:]+)\S*: (\/\S+)$/gm)].map((m) => [m[2], m[1]]))
  const pkgOf = (so) => twins(found.get(so) ?? `/${so}`).map((p) => owner.get(p)).find(Boolean)
  const source = new Map(run('dpkg-query', ['-W', '-f=${Package}\t${source:Package}\n', ...new Set(needed.map(pkgOf).filter(Boolean))])
    .split('\n').map((l) => l.split('\t')))
  const out = new Map()
  for (const so of needed) {
    const src = source.get(pkgOf(so)) || `(no package for ${so})`
    if (!['glibc', 'gcc-12'].includes(src)) out.set(so, src)
  }
  return out
}

const kindOf = (n) => (typeof n.session === 'string' ? n.session : Object.keys(n.session)[0])
const MAX_CHECK = 'Sessions stay within their announced maximum bitrate'
const mabrSample = JSON.parse(readFileSync(new URL('./mabr-sample.json', import.meta.url), 'utf8'))

// The checks of the page, run again until `name` has a verdict (a session needs a second of
// traffic before its peak rate is measured), or the verdict `want` (a burst must have been
// measured first); gives the check's badge and details.
async function verdict(page, name, want) {
  const row = page.locator(`[data-test=check]:has-text("${name}")`)
  await until(async () => {
    const status = await row.count() ? await row.locator('.badge').innerText() : 'N/A'
    if (want ? status === want : status !== 'N/A') return true
    await runChecksAgain(page)
    return false
  }, `a verdict ${want ?? ''} of "${name}"`)
  return { status: await row.locator('.badge').innerText(), details: await row.locator('li').allInnerTexts() }
}

run('browser_pages', async () => {
  const { base } = await startProgram()
  await requireInterface(base)
  await until(async () => (await api(base, '/api/mgc/get_nip_tree?ctx=0').catch(() => [])).length > 0, 'a NIP tree')

  const { page, errors } = await browser()
  await page.goto(base + '/#/tests?ctx=0')
  await page.waitForSelector('[data-test=check]')
  await until(async () => (await page.locator('[data-test=check]').count()) >= 5, 'the checks')
  const ac = page.locator('[data-test=check]:has-text("Announcement channel received")')
  check((await ac.innerText()).includes('PASS'), 'the announcement channel check passes on the sample')
  // The sample's sessions keep to their announced maxima over any second, bursts included,
  // and each shows its measured peak against what is announced.
  const max = await verdict(page, MAX_CHECK)
  check(max.status === 'PASS', `the sample keeps its announced maxima: ${max.status} ${max.details.join('; ')}`)
  check(max.details.filter((d) => /TSI \d+.*: peak .* measured, .* announced$/.test(d)).length >= 3,
    'each announced session shows its peak against its announced maximum: ' + max.details.join('; '))
  // Files announced with no target acquisition latency (PT0S) are not held to one.
  const tree = await api(base, '/api/mgc/get_nip_tree?ctx=0')
  const untimed = tree.flatMap((n) => (typeof n.session === 'object' ? Object.values(n.session) : []))
    .flatMap((p) => [p?.ObjectCarousel ?? []].flat()).flatMap((c) => c.ResourceLocator ?? [])
    .filter((l) => /^PT0(\.0*)?S$/.test(l['@targetAcquisitionLatency'] ?? ''))
  check(untimed.length > 0, 'the sample announces files without a target acquisition latency')
  const latency = await verdict(page, 'Files repeat within their target acquisition latency')
  check(!latency.details.some((d) => /announced PT0(\.0*)?S$/.test(d)), 'no PT0S file is listed: ' + latency.details.join('; '))
  // Every check passes once the sample has played long enough to be judged (a file's repetition
  // needs a reception, a session's traffic a measured span).
  await until(async () => {
    const badges = await page.locator('[data-test=check] .badge').allInnerTexts()
    if (badges.length >= 10 && badges.every((b) => b === 'PASS')) return true
    await runChecksAgain(page)
    return false
  }, 'every check of the sample to pass', 40000)
  // Once judged, the repetition check passes on every run, wherever in the carousels' cycles it
  // falls: a transfer under way that is not yet reported is no file that stopped. Run again over
  // a pass of the sample.
  const ranAt = page.locator('[data-test=tests-page] .panel-head .muted.small')
  for (const end = Date.now() + 6000; Date.now() < end;) {
    const before = await ranAt.innerText()
    await runChecksAgain(page)
    await until(async () => (await ranAt.innerText()) !== before, 'the checks run again')
    const row = (await checkRows(page)).find((r) => r.name === 'Files repeat within their target acquisition latency')
    check(row?.status === 'PASS', 'the looped sample repeats its files in time on every run: ' + (row ? line(row) : 'missing'))
  }
  await screenshot(page, 'tests')
  for (const width of TABLE_WIDTHS) {
    await page.setViewportSize({ width, height: 800 })
    await page.waitForTimeout(300)
    await screenshot(page, `tests-${width}`)
    const over = await overflowingTables(page)
    check(!over.length, `the checks at ${width} px fit their card (${over.join('; ')})`)
  }
  await page.setViewportSize({ width: 1280, height: 800 })

  // A context that has read no packet has nothing to judge: every check of the stream reads N/A
  // with that reason and the reader's error, while the input check fails with that error. The
  // same holds on a context that does not exist, where the NIP tree check fails.
  const id = await api(base, '/api/core/create_ctx', { name: 'No capture', pcap_file: '/nonexistent/capture.pcap', enable_loop: false,
    average_time_window_ms: 100, sample_rate: 50, max_storage_duration_s: 120 })
  const stats = await until(async () => {
    const s = await api(base, '/api/receiver/get_stats', { ctx: id })
    return s.status === 'Error' ? s : null
  }, 'the missing capture to fail')
  check(stats.error && !stats.last_packet_time, `the reader names its error and read nothing: ${JSON.stringify(stats)}`)
  await page.goto(base + `/#/tests?ctx=${id}`)
  const input = page.locator('[data-test=check]:has-text("Input is being read") .badge')
  await until(async () => await input.count() && await input.innerText() === 'FAIL', 'the checks of the context without input')
  let rows = await checkRows(page)
  check(rows.length >= 10 && rows.every((r) => r.status !== 'PASS'), 'no check passes on nothing: ' + rows.map(line).join('; '))
  nothingJudged(rows, `no packet read: ${stats.error}`, 'missing capture')
  const inputRow = rows.find((r) => r.name === 'Input is being read')
  check(inputRow.details.includes(stats.error), 'the input check fails with the reader\'s error: ' + line(inputRow))
  await screenshot(page, 'tests-no-input')
  await page.goto(base + '/#/tests?ctx=999')
  await until(async () => (await checkRows(page)).some((r) => r.name === 'NIP tree'), 'the checks of a context that does not exist')
  rows = await checkRows(page)
  nothingJudged(rows, 'no packet read', 'no such context')
  for (const name of ['Input is being read', 'NIP tree']) {
    const row = rows.find((r) => r.name === name)
    check(row.details.some((x) => x.includes('Context not found')), `"${name}" says the context is not found: ${line(row)}`)
  }
  check(rows.find((r) => r.name === 'NIP tree').status === 'FAIL', 'the NIP tree check fails on a context that does not exist')
  await screenshot(page, 'tests-no-context')

  // An input of UDP datagrams that are not FLUTE (RTP-like payloads to a multicast group): the
  // checks of the stream and the NIP tree say what was read rather than "no packet read".
  const SENT = 200
  const rtp = (i) => Buffer.concat([Buffer.from([0x80, 0x21, i >> 8, i & 0xff]), Buffer.alloc(1020, i & 0xff)])
  const foreign = await api(base, '/api/core/create_ctx', { name: 'Not FLUTE', enable_loop: false,
    pcap_file: udpCapture(Array.from({ length: SENT }, (_, i) => ({ ms: i * 10, src: '10.1.1.1', dst: '239.1.2.3', sport: 40000, dport: 5004, payload: rtp(i) }))),
    average_time_window_ms: 100, sample_rate: 50, max_storage_duration_s: 120 })
  const read = await playedOnce(base, foreign, 'the capture of datagrams that are not FLUTE played')
  check(read.alc_parse_errors === SENT, `the reader read all ${SENT} datagrams: ${JSON.stringify(read)}`)
  const notFlute = `${SENT} datagrams read, none of them FLUTE`
  await page.goto('about:blank') // a fresh load: the page keeps the other context's checks until its next run ends
  await page.goto(base + `/#/tests?ctx=${foreign}`)
  await until(async () => (await checkRows(page)).length >= 10, 'the checks of the capture that is not FLUTE')
  nothingJudged(await checkRows(page), notFlute, 'a capture of datagrams that are not FLUTE')
  await screenshot(page, 'tests-not-flute')
  await page.goto(base + `/#/niptree?ctx=${foreign}`)
  for (const where of ['tree-empty', 'overview-empty']) {
    await page.waitForSelector(`[data-test=${where}]:has-text("${notFlute}")`)
  }

  // A DVB-MABR sender: no announcement channel; the gateway configuration comes on a session of
  // its own, which it lists. It counts as received, and that session as announced.
  const mabr = await startProgram({ pcap: generateCapture('mabr-sample.json') })
  const bootstrap = await until(async () => (await api(mabr.base, '/api/mgc/get_nip_tree?ctx=0'))
    .find((n) => n.endpoint.NetworkDestinationGroupAddress === '239.255.1.1' && n.transport_sessions_children?.length), 'the MABR bootstrap session with its children')
  check(kindOf(bootstrap) === 'UnattachedSession', 'the bootstrap session is a root of the tree')
  await page.goto(mabr.base + '/#/tests?ctx=0')
  await until(async () => (await page.locator('[data-test=check]').count()) >= 5, 'the checks of the MABR stream')
  const status = async (name) => page.locator(`[data-test=check]:has-text("${name}") .badge`).innerText()
  // Right after its first packet a session has no measured span yet (an average of 0): the
  // checks run again until the stream has played long enough.
  await until(async () => {
    if (await status('Announced sessions carry traffic') === 'PASS') return true
    await runChecksAgain(page)
    return false
  }, 'the MABR sessions to carry traffic')
  check(await status('Multicast gateway configuration received') === 'PASS', 'a gateway configuration on any session counts as received')
  check(await status('Every session seen is announced') === 'PASS', 'the session that carries the configuration is announced by it')
  check(await status('Announced sessions carry traffic') === 'PASS', 'the MABR sessions carry traffic')
  check((await verdict(page, MAX_CHECK)).status === 'PASS', 'the MABR media session keeps to its announced maximum')
  await screenshot(page, 'tests-mabr')

  // The same stream with a media session that bursts: one transfer of 25 kB at 500 kbit/s per 4 s
  // pass, about 50 kbit/s on average but 200 over the second of the transfer, against 130
  // announced. The check warns, naming the session and its peak.
  const over = structuredClone(mabrSample)
  over.duration_ms = 4000
  over.sessions[1].files[0].repeat_ms = 5000
  over.sessions[1].announced_bitrate = 130000
  const loud = await startProgram({ pcap: generateCapture(over) })
  await page.goto(loud.base + '/#/tests?ctx=0')
  await page.waitForSelector('[data-test=check]')
  const warned = await verdict(page, MAX_CHECK, 'WARN')
  check(warned.details.some((d) => d.startsWith('239.255.1.2:5000 TSI 2: peak') && d.endsWith('130.0 kbit/s announced')),
    'the session over its maximum is named with its peak: ' + warned.details.join('; '))
  await screenshot(page, 'tests-over')

  // The page icon answers.
  const icon = await fetch(base + '/favicon.ico')
  check(icon.status === 200 && icon.headers.get('content-type') === 'image/x-icon', `/favicon.ico answers ${icon.status}`)

  const node = await api(base, '/node-licenses.json')
  const native = await api(base, '/cpp-licenses.json')
  await page.goto(base + '/#/licenses')
  await until(async () => (await page.locator('table tbody tr').count()) === node.length + native.length, 'every licence listed')
  check((await page.innerText('main')).includes('vue'), 'the interface packages are listed')
  // The program's libraries are what its build links: every shared library the binary needs,
  // jemalloc exactly where this build links it (never with the sanitizers), libyaml (linked by the
  // signalling library; a linker that drops unused libraries may leave it out of the binary) and
  // the header-only CLI11 (which leaves no trace in the binary); yaml-cpp, which nothing uses, is
  // not listed.
  const shown = (await page.locator('[data-test=native-licenses] tbody tr td:first-child').allInnerTexts()).map((t) => t.trim())
  check(shown.length === native.length && native.every((l) => shown.includes(l.name)), 'the page shows the list: ' + shown.join(', '))
  const needed = neededSources(process.env.SKERROW_PROGRAM)
  for (const [so, source] of needed) check(shown.includes(source), `${so} (${source}) is listed: ${shown.join(', ')}`)
  const jemalloc = [...needed.keys()].some((so) => so.startsWith('libjemalloc.so'))
  check(shown.includes('jemalloc') === jemalloc, `jemalloc is listed exactly when the program links it (${jemalloc})`)
  check(shown.includes('libyaml') && shown.includes('cli11') && !shown.some((n) => /yaml-cpp/.test(n)),
    'libyaml and CLI11 are listed, yaml-cpp is not: ' + shown.join(', '))
  await screenshot(page, 'licenses')
  check(errors.length === 0, 'no script error: ' + errors.join('; '))
})
