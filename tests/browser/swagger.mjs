// The API documentation page renders the operations of the program's API document.
import { api, browser, check, run, screenshot, skip, startProgram, until } from './harness.mjs'

run('browser_swagger', async () => {
  const { base } = await startProgram()
  const res = await fetch(base + '/swagger-ui/')
  const text = await res.text()
  if (!res.ok || !/swagger/i.test(text)) skip(`the program does not serve /swagger-ui/ (status ${res.status})`)
  const doc = await api(base, '/api-docs/openapi.json')
  const operations = Object.values(doc.paths).reduce((n, ops) => n + Object.keys(ops).filter((m) => ['get', 'post', 'put', 'delete', 'patch'].includes(m)).length, 0)

  const { page, errors } = await browser()
  await page.goto(base + '/swagger-ui/')
  await page.waitForSelector('.opblock')
  await until(async () => (await page.locator('.opblock').count()) === operations, `${operations} operations shown`)
  check((await page.innerText('body')).includes('/api/core/get_all_ctx'), 'the core routes are listed')
  await screenshot(page, 'swagger')
  check(errors.length === 0, 'no script error: ' + errors.join('; '))
})
