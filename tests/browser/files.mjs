// A session's carousel lists the files the API has, a file's details open with its document,
// and a download returns the file.
import { createHash } from 'node:crypto'
import { readFileSync } from 'node:fs'
import {
  api, browser, check, endpointKey, lineEnds, overflowingTables, requireInterface, requireRoutes, run, screenshot, startProgram, until,
} from './harness.mjs'

const kindOf = (n) => (typeof n.session === 'string' ? n.session : Object.keys(n.session)[0])

run('browser_files', async () => {
  const { base } = await startProgram()
  await requireInterface(base)
  await requireRoutes(base, ['/api/mgc/get_nip_tree', '/api/carousels/get_carousel', '/api/carousels/get_file',
    '/api/carousels/get_file_rates', '/api/carousels/get_file_rate', '/api/carousels/download'], 'carousel and file views')

  // A session whose carousel holds a completely received XML file.
  const { node, file } = await until(async () => {
    for (const n of await api(base, '/api/mgc/get_nip_tree?ctx=0')) {
      if (['AnnouncementChannel', 'Naci'].includes(kindOf(n))) continue
      let m
      try { m = await api(base, '/api/carousels/get_carousel', { ctx: 0, endpoint: n.endpoint }) } catch { continue }
      const f = Object.values(m.files).find((d) => d.status === 'TransferSuccess' && d.content_length > 0 && /xml/.test(d.content_type ?? ''))
      if (f) return { node: n, file: f }
    }
    return null
  }, 'a session carousel with a received XML file')

  const { page, errors } = await browser()
  const key = endpointKey(node.endpoint)
  await page.goto(base + '/#/niptree?ctx=0&node=' + encodeURIComponent(key))
  await page.waitForSelector('[data-test=carousel-file]')
  await until(async () => {
    const m = await api(base, '/api/carousels/get_carousel', { ctx: 0, endpoint: node.endpoint })
    const shown = new Set(await page.$$eval('[data-test=carousel-file]', (els) => els.map((e) => e.dataset.location)))
    return Object.keys(m.files).every((l) => shown.has(l))
  }, 'every file of the API carousel in the page')
  await screenshot(page, 'carousel')

  // At 1000 and 1400 px the carousels of the announcement channel (URNs) and of the session fit
  // their card; locations wrap only after a separator, times not at all.
  const channel = (await api(base, '/api/mgc/get_nip_tree?ctx=0')).find((n) => kindOf(n) === 'AnnouncementChannel')
  for (const [name, n] of [['carousel-channel', channel], ['carousel', node]]) {
    await page.goto(base + '/#/niptree?ctx=0&node=' + encodeURIComponent(endpointKey(n.endpoint)))
    await page.waitForSelector('[data-test=carousel-file]')
    for (const width of [1000, 1400]) {
      await page.setViewportSize({ width, height: 900 })
      await page.waitForTimeout(300)
      await page.locator('[data-test=carousel]').scrollIntoViewIfNeeded()
      await screenshot(page, `${name}-${width}`)
      const over = await overflowingTables(page)
      check(!over.length, `${name} at ${width} px: every table fits its card (${over.join('; ')})`)
      for (const b of await lineEnds(page, '[data-test=carousel-file] td.loc a')) {
        check(b.ends.every((c) => '/?&+:'.includes(c)), `${b.text} wraps only after a separator at ${width} px (lines end with ${b.ends.join(' ')})`)
      }
      for (const b of await lineEnds(page, '[data-test=carousel-file] td.time')) check(!b.ends.length, `the time ${b.text} stays on one line`)
    }
  }
  await page.setViewportSize({ width: 1280, height: 800 })

  // The file's details.
  await page.click(`[data-test=carousel-file][data-location="${file.content_location}"]`)
  const details = page.locator('[data-test=file-details]')
  await details.waitFor()
  await page.waitForSelector('[data-test=file-size]')
  const d = await api(base, '/api/carousels/get_file', { ctx: 0, endpoint: node.endpoint, content_location: file.content_location })
  check((await page.locator('[data-test=file-size]').innerText()).startsWith(String(d.content_length)), 'the page shows the content length the API gives')
  check((await details.innerText()).includes(d.content_type), 'the page shows the content type')
  await page.waitForSelector('[data-test=file-history] tbody tr')
  // The document comes before the reception history, within the first screen.
  const top = await page.locator('[data-test=file-document]').evaluate((e) => e.getBoundingClientRect().top + window.scrollY)
  const historyTop = await page.locator('[data-test=file-history]').evaluate((e) => e.getBoundingClientRect().top + window.scrollY)
  check(top < 800 && top < historyTop, `the document starts at ${top} px, above the fold and above the history (${historyTop} px)`)
  if (d.content != null) {
    await page.click('[data-test=tab-Document]')
    await page.waitForSelector('[data-test=file-document] .json-tree')
  }
  if (d.xml != null) {
    await page.click('[data-test=tab-XML]')
    await page.waitForSelector('[data-test=file-document] .xml-view .x-tag')
  }
  await screenshot(page, 'file')
  for (const width of [1000, 1400]) {
    await page.setViewportSize({ width, height: 900 })
    await page.waitForTimeout(300)
    await screenshot(page, `file-${width}`)
    const over = await overflowingTables(page)
    check(!over.length, `the file's page at ${width} px: every table fits its card (${over.join('; ')})`)
  }
  await page.setViewportSize({ width: 1280, height: 800 })

  // Download: the page saves the next transmission; its bytes match the program's own answer.
  const [download] = await Promise.all([
    page.waitForEvent('download', { timeout: 20000 }),
    page.click('[data-test=download]'),
  ])
  const saved = await download.path()
  const bytes = readFileSync(saved)
  check(bytes.length > 0, 'the download is not empty')
  if (d.content_length > 0 && !d.cenc) check(bytes.length === d.content_length, `downloaded ${bytes.length} bytes, content length ${d.content_length}`)
  const direct = await fetch(base + '/api/carousels/download', {
    method: 'POST', headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ ctx: 0, endpoint: node.endpoint, content_location: file.content_location }),
  })
  const want = Buffer.from(await direct.arrayBuffer())
  const sha = (b) => createHash('sha256').update(b).digest('hex')
  check(sha(want) === sha(bytes), 'the saved file equals the program\'s download')
  await page.waitForSelector('[data-test=download-state]:has-text("saved as")')

  // A narrow window (800 px): the page does not run off to the right, and the content types and
  // the file's facts keep columns wide enough to read.
  await page.setViewportSize({ width: 800, height: 600 })
  const widths = (selector) => page.$$eval(selector, (els) => els.map((e) => e.getBoundingClientRect().width))
  const pageWidth = () => page.evaluate(() => document.scrollingElement.scrollWidth)
  await page.waitForTimeout(300)
  const facts = await widths('[data-test=file-facts] td, [data-test=file-facts] th')
  check(await pageWidth() <= 800, `the file's page fits 800 px (it is ${await pageWidth()} px wide)`)
  check(Math.min(...facts) >= 80, `the file's facts keep readable columns (${facts.join(', ')} px)`)
  await screenshot(page, 'file-narrow')
  await page.goto(base + '/#/niptree?ctx=0&node=' + encodeURIComponent(key))
  await page.waitForSelector('[data-test=carousel-file] td.ctype')
  const types = await widths('[data-test=carousel-files] td.ctype')
  check(await pageWidth() <= 800, `the session's page fits 800 px (it is ${await pageWidth()} px wide)`)
  check(Math.min(...types) >= 80, `content types keep a readable column (${types.join(', ')} px)`)
  await page.locator('[data-test=carousel]').scrollIntoViewIfNeeded()
  await screenshot(page, 'carousel-narrow')

  // The session's FDT entry downloads as its FDT instance; the NACI entry, no file, offers none.
  await page.goto(base + '/#/niptree?ctx=0&node=' + encodeURIComponent(key) + '&file=' + encodeURIComponent('flute://fdt'))
  const [fdt] = await Promise.all([
    page.waitForEvent('download', { timeout: 20000 }),
    page.click('[data-test=download]'),
  ])
  check(/<([\w-]+:)?FDT-Instance[\s>]/.test(readFileSync(await fdt.path(), 'utf8')), 'the FDT entry saves an FDT instance')
  const naci = (await api(base, '/api/mgc/get_nip_tree?ctx=0')).find((n) => kindOf(n) === 'Naci')
  check(naci, 'the tree has a NACI node')
  await page.goto(base + '/#/niptree?ctx=0&node=' + encodeURIComponent(endpointKey(naci.endpoint)) + '&file=' + encodeURIComponent('alc://naci'))
  await page.waitForSelector('[data-test=file-facts]')
  check(await page.locator('[data-test=download]').count() === 0, 'the NACI entry offers no download')
  check(errors.length === 0, 'no script error: ' + errors.join('; '))
})
