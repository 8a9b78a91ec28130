// The tests page runs its stream checks on the sample; the licences page lists the packages.
import { api, browser, check, requireInterface, run, screenshot, startProgram, until } from './harness.mjs'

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

  const node = await api(base, '/node-licenses.json')
  const native = await api(base, '/cpp-licenses.json')
  await page.goto(base + '/#/licenses')
  await until(async () => (await page.locator('table tbody tr').count()) === node.length + native.length, 'every licence listed')
  check((await page.innerText('main')).includes('vue'), 'the interface packages are listed')
  await screenshot(page, 'licenses')
  check(errors.length === 0, 'no script error: ' + errors.join('; '))
})
