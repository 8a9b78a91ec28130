// The tests page runs its stream checks on the sample; the licences page lists the packages.
import { api, browser, check, generateCapture, requireInterface, run, screenshot, startProgram, until } from './harness.mjs'

const kindOf = (n) => (typeof n.session === 'string' ? n.session : Object.keys(n.session)[0])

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
  await screenshot(page, 'tests')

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
    if (!(await page.locator('[data-test=run-checks]').isDisabled())) await page.click('[data-test=run-checks]')
    return false
  }, 'the MABR sessions to carry traffic')
  check(await status('Multicast gateway configuration received') === 'PASS', 'a gateway configuration on any session counts as received')
  check(await status('Every session seen is announced') === 'PASS', 'the session that carries the configuration is announced by it')
  check(await status('Announced sessions carry traffic') === 'PASS', 'the MABR sessions carry traffic')
  await screenshot(page, 'tests-mabr')

  const node = await api(base, '/node-licenses.json')
  const native = await api(base, '/cpp-licenses.json')
  await page.goto(base + '/#/licenses')
  await until(async () => (await page.locator('table tbody tr').count()) === node.length + native.length, 'every licence listed')
  check((await page.innerText('main')).includes('vue'), 'the interface packages are listed')
  await screenshot(page, 'licenses')
  check(errors.length === 0, 'no script error: ' + errors.join('; '))
})
