// The NIP tree page shows the announcement channel and the sessions of the replayed sample, live,
// and a node's details open; errors under its panels belong to the context on screen; a context
// removed while shown is said to be so and asked nothing more; pages leaving it end their
// websocket without a warning in the program's log.
import {
  api, browser, check, endpointKey, generateCapture, overflowingTables, TABLE_WIDTHS, requireInterface, requireRoutes, run, sample, screenshot, startProgram, until,
} from './harness.mjs'

const kindOf = (n) => (typeof n.session === 'string' ? n.session : Object.keys(n.session)[0])

// Log lines that end a websocket session, however it ended.
const SOCKET_END = /Websocket (stream ended|closed by the client|error)/

run('browser_niptree', async () => {
  const { base, warnings, lines } = await startProgram({ logEnv: { SKERROW_LOG: 'info,skerrow::core::websocket=debug' } })
  await requireInterface(base)
  await requireRoutes(base, ['/api/mgc/get_nip_tree'], 'NIP tree page')
  await until(async () => {
    const t = await api(base, '/api/mgc/get_nip_tree?ctx=0')
    return t.some((n) => kindOf(n) === 'AnnouncementChannel') && t.some((n) => kindOf(n) !== 'AnnouncementChannel' && kindOf(n) !== 'Naci')
  }, 'the announcement channel and a session in the API tree')

  const { context, page, errors } = await browser()
  await page.goto(base + '/#/niptree?ctx=0')
  await page.waitForSelector('[data-test=tree] .tree-item[data-kind=AnnouncementChannel]')

  // Every node the API answers is drawn (the tree may still grow: compare until they agree).
  await until(async () => {
    const tree = await api(base, '/api/mgc/get_nip_tree?ctx=0')
    const shown = new Set(await page.$$eval('[data-test=tree-node]', (els) => els.map((e) => e.dataset.key)))
    return tree.every((n) => shown.has(endpointKey(n.endpoint)))
  }, 'every node of the API tree in the page')
  const tree = await api(base, '/api/mgc/get_nip_tree?ctx=0')
  const sessions = tree.filter((n) => ['TransportSession', 'MulticastSession', 'UnattachedSession', 'SDP'].includes(kindOf(n)))
  check(sessions.length > 0, 'the sample has sessions')
  for (const s of sessions) {
    const n = await page.locator(`[data-test=tree-node][data-key="${endpointKey(s.endpoint)}"]`).count()
    check(n === 1, `session ${endpointKey(s.endpoint)} is in the tree`)
  }
  // A healthy stream shows no warning: its transport sessions keep `waiting_for_mgc` in the API
  // (they never carry a configuration themselves), which is nothing to act on.
  const healthy = await until(async () => (await api(base, '/api/mgc/get_nip_tree?ctx=0'))
    .find((n) => kindOf(n) === 'AnnouncementChannel' && !n.waiting_for_mgc), 'the gateway configuration on the channel')
  check(healthy && tree.some((n) => kindOf(n) === 'TransportSession' && n.waiting_for_mgc), 'the API keeps waiting_for_mgc on transport sessions')
  await until(async () => (await page.locator('[data-test=node-warning]').count()) === 0, 'a tree without warnings')

  // Sessions announced by the channel hang under it.
  const ac = tree.find((n) => kindOf(n) === 'AnnouncementChannel')
  const children = tree.filter((n) => n.parent && endpointKey(n.parent) === endpointKey(ac.endpoint))
  const under = await page.$$eval('.tree-item[data-kind=AnnouncementChannel] > .tree-children [data-test=tree-node]', (els) => els.map((e) => e.dataset.key))
  for (const c of children) check(under.includes(endpointKey(c.endpoint)), `child ${endpointKey(c.endpoint)} under the announcement channel`)

  // The reader's progress, when the program offers it, shows the status the API gives.
  const paths = Object.keys((await api(base, '/api-docs/openapi.json')).paths)
  if (paths.includes('/api/receiver/get_stats')) {
    const stats = await api(base, '/api/receiver/get_stats', { ctx: 0 })
    await page.waitForSelector(`[data-test=reader-status]:has-text("${stats.status}")`)
  }
  await screenshot(page, 'niptree')
  for (const width of TABLE_WIDTHS) {
    await page.setViewportSize({ width, height: 900 })
    await page.waitForTimeout(300)
    await screenshot(page, `niptree-${width}`)
    const over = await overflowingTables(page)
    check(!over.length, `the overview at ${width} px: every table fits its card (${over.join('; ')})`)
  }
  await page.setViewportSize({ width: 1280, height: 800 })

  // A node's details.
  await page.click(`[data-test=tree-node][data-key="${endpointKey(ac.endpoint)}"]`)
  const details = page.locator('[data-test=node-details]')
  await details.waitFor()
  const ep = `${ac.endpoint.NetworkDestinationGroupAddress}:${ac.endpoint.TransportDestinationPort}`
  check((await details.locator('[data-test=node-endpoint]').innerText()).includes(ep), 'the details name the endpoint')
  check((await details.innerText()).includes('Announcement channel'), 'the details name the kind')
  await screenshot(page, 'niptree-node')

  const session = sessions[0]
  await page.click(`[data-test=tree-node][data-key="${endpointKey(session.endpoint)}"]`)
  await page.waitForSelector(`[data-test=node-endpoint]:has-text("${session.endpoint.NetworkDestinationGroupAddress}:${session.endpoint.TransportDestinationPort}")`)

  // A session that nothing announces is worth a look: it says so, and why in its tooltip.
  const lone = await startProgram({ pcap: generateCapture({
    duration_ms: 2000,
    sessions: [{ name: 'a session no configuration announces', group: '239.255.9.9', port: 5000, tsi: 3, bitrate: 200000,
      files: [{ location: 'http://lone.example/a.bin', type: 'application/octet-stream', size: 3000, repeat_ms: 500 }] }],
  }) })
  await page.goto(lone.base + '/#/niptree?ctx=0')
  const warning = page.locator('[data-test=tree-node]:has-text("239.255.9.9") [data-test=node-warning]')
  await warning.waitFor()
  check(await warning.innerText() === 'not announced', 'the unannounced session is marked')
  check(/no gateway configuration or SDP file announces/i.test(await warning.getAttribute('title')), 'its tooltip says why')

  // A context that does not exist, then one that exists but has received nothing yet: the
  // panels show no error of the other.
  const quiet = await api(base, '/api/core/create_ctx', { name: 'No capture', pcap_file: '/nonexistent/capture.pcap',
    enable_loop: false, average_time_window_ms: 100, sample_rate: 50, max_storage_duration_s: 120 })
  await page.goto(base + '/#/niptree?ctx=999')
  await page.waitForSelector('[data-test=bitrate-panel] .error:has-text("Context not found")')
  await page.selectOption('[data-test=ctx-select]', String(quiet))
  await page.waitForSelector(`[data-test=overview]:has-text("NIP tree of context ${quiet}")`)
  await page.waitForSelector('[data-test=bitrate-panel]:has-text("No packet measured yet")')
  const stale = await page.locator('[data-test=bitrate-panel] .error, .tree-card .error').allInnerTexts()
  check(!stale.some((t) => t.trim()), `no error under the panels of context ${quiet}: ${stale.join('; ')}`)
  await screenshot(page, 'niptree-after-missing-context')

  // A context removed while its tree is shown: the page says so once, leaves the context out of
  // its list and asks nothing more of it: no socket reopened, no request, no console error.
  const doomed = await api(base, '/api/core/create_ctx', { name: 'Removed while shown', pcap_file: sample(), enable_loop: true,
    average_time_window_ms: 100, sample_rate: 50, max_storage_duration_s: 120 })
  await page.goto(base + `/#/niptree?ctx=${doomed}`)
  await page.waitForSelector('.socket.live')
  await page.waitForSelector('[data-test=tree-node]')
  const after = { sockets: [], requests: [], consoleErrors: [] }
  let removedAt = null
  page.on('websocket', (ws) => after.sockets.push(ws.url()))
  page.on('request', (r) => { if (removedAt && new URL(r.url()).pathname.startsWith('/api/')) after.requests.push(r.url()) })
  page.on('console', (m) => { if (removedAt && m.type() === 'error') after.consoleErrors.push(m.text()) })
  await api(base, '/api/core/remove_ctx', { ctx: doomed })
  await page.waitForSelector('[data-test=context-removed]')
  removedAt = Date.now()
  // Two of the socket's reconnection periods.
  await page.waitForTimeout(6500)
  const notes = await page.locator('[data-test=context-removed]').allInnerTexts()
  check(notes.length === 1 && notes[0].includes(`Context ${doomed} was removed`), 'one message says the context was removed: ' + notes.join(' / '))
  check(await page.locator('[data-test=socket-state]').innerText() === 'removed', 'the socket is shown as removed, not reconnecting')
  check(await page.locator('[data-test=reader-status]').count() === 0, 'no reader status is left showing')
  const options = await page.$$eval('[data-test=ctx-select] option', (els) => els.map((e) => e.value))
  check(!options.includes(String(doomed)) && options.includes('0'), `the removed context leaves the list: ${options.join(', ')}`)
  check(after.sockets.length === 0, 'no socket is opened again: ' + after.sockets.join(', '))
  check(!after.requests.some((u) => new URL(u).searchParams.get('ctx') === String(doomed)) && !after.requests.some((u) => !/get_all_ctx/.test(u)),
    'nothing is asked of the removed context: ' + after.requests.join(', '))
  check(after.consoleErrors.length === 0, 'no console error: ' + after.consoleErrors.join('; '))
  await screenshot(page, 'niptree-removed')
  check(errors.length === 0, 'no script error: ' + errors.join('; '))

  // However a page leaves the tree (its tab closed, navigated away, the browser closed), its
  // websocket ends as the ordinary end of a session: no warning in the log.
  const ended = () => lines.filter((l) => SOCKET_END.test(l)).length
  const before = ended()
  const warned = warnings.length
  for (let i = 0; i < 3; i++) {
    const tab = await context.newPage()
    await tab.goto(base + '/#/niptree?ctx=0')
    await tab.waitForSelector('.socket.live')
    await tab.close()
  }
  await page.goto(base + '/#/niptree?ctx=0')
  await page.waitForSelector('.socket.live')
  await page.goto('about:blank')
  await page.goto(base + '/#/niptree?ctx=0')
  await page.waitForSelector('.socket.live')
  await context.close()
  await until(() => ended() - before >= 5, 'the end of the five websocket sessions in the log')
  check(warnings.length === warned, 'no warning in the log: ' + warnings.slice(warned).join('\n'))
})
