// The home page lists the contexts, creates one from a pcap path, shows it, removes it.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import {
  api, browser, check, lineEnds, overflowingTables, TABLE_WIDTHS, requireInterface, run, sample, screenshot, startProgram, until,
} from './harness.mjs'

async function shownIds(page) {
  return page.$$eval('[data-test=contexts] tbody tr td:first-child', (els) => els.map((e) => Number(e.textContent.trim())))
}

run('browser_home', async () => {
  const { base } = await startProgram()
  await requireInterface(base)
  const { page, errors } = await browser()
  await page.goto(base + '/#/')
  await page.waitForSelector('[data-test=contexts] tbody tr')
  const before = await api(base, '/api/core/get_all_ctx')
  check(JSON.stringify(await shownIds(page)) === JSON.stringify(before.map((c) => c.id)), 'the page lists the contexts the API has')
  check((await page.innerText('[data-test=contexts]')).includes(before[0].name), 'the context name is shown')

  const name = 'Browser test context'
  await page.fill('#name', name)
  await page.selectOption('#input', 'pcap')
  await page.fill('#path', sample())
  await page.click('[data-test=create]')
  const created = await until(async () => (await api(base, '/api/core/get_all_ctx')).find((c) => c.name === name), 'the new context in the API')
  check(created.file === sample(), 'the context reads the given capture')
  await page.waitForSelector(`[data-test=contexts] tr:has-text("${name}")`)
  await screenshot(page, 'home')

  await page.click(`[data-test=contexts] tr:has-text("${name}") button.danger`)
  await page.waitForSelector(`[data-test=contexts] tr:has-text("${name}")`, { state: 'detached' })
  const after = await api(base, '/api/core/get_all_ctx')
  check(!after.some((c) => c.id === created.id), 'the context is gone from the API')
  check(JSON.stringify(await shownIds(page)) === JSON.stringify(after.map((c) => c.id)), 'the page lists the remaining contexts')

  // Without the program's own window no file dialog opens: Browse… says to type the path.
  await page.click('[data-test=browse]')
  check(/type the path/i.test(await page.locator('[data-test=pick-note]').innerText()), 'Browse… without a window says to type the path')

  // An input that cannot be read says why in its row; one read to its end without loop is finished.
  const dir = mkdtempSync(join(tmpdir(), 'skerrow-home-'))
  const oneRecord = Buffer.alloc(24 + 16 + 60)
  oneRecord.writeUInt32LE(0xa1b2c3d4, 0); oneRecord.writeUInt16LE(2, 4); oneRecord.writeUInt16LE(4, 6)
  oneRecord.writeUInt32LE(65535, 16); oneRecord.writeUInt32LE(1, 20)
  oneRecord.writeUInt32LE(60, 24 + 8); oneRecord.writeUInt32LE(60, 24 + 12)
  writeFileSync(join(dir, 'one.pcap'), oneRecord)
  for (const [label, path, shown] of [['Missing input', join(dir, 'captures-of-the-week', 'missing.pcap'), 'No such file or directory'],
    ['Finished input', join(dir, 'one.pcap'), 'finished']]) {
    await page.fill('#name', label)
    await page.fill('#path', path)
    await page.uncheck('#loop')
    await page.click('[data-test=create]')
    await page.waitForSelector(`[data-test=contexts] tr:has-text("${label}"):has-text("${shown}")`)
  }
  await screenshot(page, 'home-inputs')
  // The table fits its card; paths and the reasons that name them wrap after a separator or at a
  // space, never inside a name.
  for (const width of TABLE_WIDTHS) {
    await page.setViewportSize({ width, height: 800 })
    await page.waitForTimeout(300)
    const over = await overflowingTables(page)
    check(!over.length, `at ${width} px every table fits its card (${over.join('; ')})`)
    for (const b of await lineEnds(page, '[data-test=contexts] td.loc, [data-test=reader-error]')) {
      check(b.ends.every((c) => ' /?&+:'.includes(c)), `${b.text} wraps only at a separator or a space at ${width} px (lines end with ${b.ends.join(' ')})`)
    }
    await screenshot(page, `home-${width}`)
  }
  rmSync(dir, { recursive: true, force: true })
  check(errors.length === 0, 'no script error: ' + errors.join('; '))
})
