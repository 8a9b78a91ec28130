// The NIP tree page shows the announcement channel and the sessions of the replayed sample, live,
// and a node's details open.
import { api, browser, check, endpointKey, generateCapture, requireInterface, requireRoutes, run, screenshot, startProgram, until } from './harness.mjs'

const kindOf = (n) => (typeof n.session === 'string' ? n.session : Object.keys(n.session)[0])

run('browser_niptree', async () => {
  const { base } = await startProgram()
  await requireInterface(base)
  await requireRoutes(base, ['/api/mgc/get_nip_tree'], 'NIP tree page')
  await until(async () => {
    const t = await api(base, '/api/mgc/get_nip_tree?ctx=0')
    return t.some((n) => kindOf(n) === 'AnnouncementChannel') && t.some((n) => kindOf(n) !== 'AnnouncementChannel' && kindOf(n) !== 'Naci')
  }, 'the announcement channel and a session in the API tree')

  const { page, errors } = await browser()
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
  check(errors.length === 0, 'no script error: ' + errors.join('; '))
})
