// A session's carousel lists the files the API has, a file's details open with its document,
// and a download returns the file, under its own name, even when the user has moved on.
import { createHash } from 'node:crypto'
import { readFileSync } from 'node:fs'
import {
  api, browser, check, endpointKey, lineEnds, overflowingTables, TABLE_WIDTHS, requireInterface, requireRoutes, playedOnce, run, sample,
  screenshot, startProgram, until,
} from './harness.mjs'

const kindOf = (n) => (typeof n.session === 'string' ? n.session : Object.keys(n.session)[0])

run('browser_files', async () => {
  const { base } = await startProgram()
  await requireInterface(base)
  await requireRoutes(base, ['/api/mgc/get_nip_tree', '/api/carousels/get_carousel', '/api/carousels/get_file',
    '/api/carousels/get_file_rates', '/api/carousels/get_file_rate', '/api/carousels/download'], 'carousel and file views')
  // A context that plays the sample once: it has finished by the end of this test.
  const once = await api(base, '/api/core/create_ctx', {
    name: 'once', pcap_file: sample(), enable_loop: false, average_time_window_ms: 1000, sample_rate: 500, max_storage_duration_s: 600,
  })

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
    for (const width of TABLE_WIDTHS) {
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
  for (const width of TABLE_WIDTHS) {
    await page.setViewportSize({ width, height: 900 })
    await page.waitForTimeout(300)
    await screenshot(page, `file-${width}`)
    const over = await overflowingTables(page)
    check(!over.length, `the file's page at ${width} px: every table fits its card (${over.join('; ')})`)
  }
  await page.setViewportSize({ width: 1280, height: 800 })

  // Download: the page saves the next transmission under the file's own name; its bytes match
  // the program's own answer. The download belongs to the file it was started on: held back until
  // the user has opened another file's details, it still saves the first file's bytes under the
  // first file's name, and the other file's details show nothing of it, before or after.
  const name = file.content_location.split(/[?#]/)[0].split('/').filter(Boolean).pop().replace(/[^\w.-]+/g, '_')
  const fileUrl = base + '/#/niptree?ctx=0&node=' + encodeURIComponent(key) + '&file=' + encodeURIComponent(file.content_location)
  const fdtUrl = base + '/#/niptree?ctx=0&node=' + encodeURIComponent(key) + '&file=' + encodeURIComponent('flute://fdt')
  let release
  const hold = new Promise((r) => { release = r })
  await page.route('**/api/carousels/download', async (route) => { await hold; await route.continue() })
  const downloads = []
  page.on('download', (dl) => downloads.push(dl))
  await page.click('[data-test=download]')
  await page.waitForSelector('[data-test=download-state]:has-text("Waiting for the next transmission")')
  await page.goto(fdtUrl)
  await until(async () => (await page.locator('[data-test=file-toi]').innerText()) === '0', "the FDT entry's details")
  const noDownloadShown = async (what) => {
    check(await page.locator('[data-test=download-state]').count() === 0,
      `${what} show no download state (${await page.locator('[data-test=download-state]').allInnerTexts()})`)
    check(await page.locator('[data-test=file-details] button:has-text("Cancel download")').count() === 0, `${what} offer no "Cancel download"`)
    check(await page.locator('[data-test=download]').count() === 1, `${what} offer their own download`)
  }
  await noDownloadShown("the FDT entry's details, while the other file's download waits")
  release()
  await until(() => downloads.length > 0, "the first file's download to be saved", 30000)
  await page.unroute('**/api/carousels/download')
  const [download] = downloads
  check(download.suggestedFilename() === name, `the download is saved as ${download.suggestedFilename()}, the name of ${file.content_location}`)
  const bytes = readFileSync(await download.path())
  check(bytes.length > 0, 'the download is not empty')
  if (d.content_length > 0 && !d.cenc) check(bytes.length === d.content_length, `downloaded ${bytes.length} bytes, content length ${d.content_length}`)
  const direct = await fetch(base + '/api/carousels/download', {
    method: 'POST', headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ ctx: 0, endpoint: node.endpoint, content_location: file.content_location }),
  })
  const want = Buffer.from(await direct.arrayBuffer())
  const sha = (b) => createHash('sha256').update(b).digest('hex')
  check(sha(want) === sha(bytes), 'the saved file equals the program\'s download')
  await page.waitForTimeout(500)
  check(downloads.length === 1, `one file saved (${downloads.map((x) => x.suggestedFilename()).join(', ')})`)
  await noDownloadShown("the FDT entry's details, once the other file is saved")
  // Back on the file, its download's outcome; once seen and left, it is not shown again.
  await page.goto(fileUrl)
  await page.waitForSelector(`[data-test=download-state]:has-text("saved as ${name}")`)
  await screenshot(page, 'file-downloaded')
  await page.goto(fdtUrl)
  await until(async () => (await page.locator('[data-test=file-toi]').innerText()) === '0', "the FDT entry's details")
  await page.goto(fileUrl)
  await until(async () => (await page.locator('[data-test=file-toi]').innerText()) === String(d.toi), "the file's details again")
  check(await page.locator('[data-test=download-state]').count() === 0, 'a download seen done is not shown again')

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
  // It is saved under a name that says what it is; its outcome does not follow the user to the
  // NACI entry.
  await page.goto(fdtUrl)
  const [fdt] = await Promise.all([
    page.waitForEvent('download', { timeout: 20000 }),
    page.click('[data-test=download]'),
  ])
  check(/<([\w-]+:)?FDT-Instance[\s>]/.test(readFileSync(await fdt.path(), 'utf8')), 'the FDT entry saves an FDT instance')
  const tsi = node.endpoint.MediaTransportSessionIdentifier
  check(fdt.suggestedFilename() === `fdt-instance-tsi${tsi}.xml`, `the FDT instance is saved as ${fdt.suggestedFilename()}`)
  await page.waitForSelector('[data-test=download-state]:has-text("saved as fdt-instance-")')
  const naci = (await api(base, '/api/mgc/get_nip_tree?ctx=0')).find((n) => kindOf(n) === 'Naci')
  check(naci, 'the tree has a NACI node')
  await page.goto(base + '/#/niptree?ctx=0&node=' + encodeURIComponent(endpointKey(naci.endpoint)) + '&file=' + encodeURIComponent('alc://naci'))
  await page.waitForSelector('[data-test=file-facts]')
  check(await page.locator('[data-test=download]').count() === 0, 'the NACI entry offers no download')
  check(await page.locator('[data-test=download-state]').count() === 0, 'the NACI entry shows no download state')

  // On the context that played once and finished, no transmission will come: its file's
  // Download says so at once rather than wait for one.
  await playedOnce(base, once, 'the played-once context to finish')
  await page.goto(base + '/#/niptree?ctx=' + once + '&node=' + encodeURIComponent(key) + '&file=' + encodeURIComponent(file.content_location))
  await page.waitForSelector('[data-test=file-facts]')
  const pressed = Date.now()
  await page.click('[data-test=download]')
  const ended = 'the input has ended: no transmission of this file will come'
  await page.waitForSelector(`[data-test=download-state]:has-text("${ended}")`, { timeout: 5000 })
  check(Date.now() - pressed < 5000, `the download on the finished input answers at once (${Date.now() - pressed} ms)`)
  check(await page.locator('[data-test=download]').count() === 1, 'the file offers its download again')
  await screenshot(page, 'file-download-input-ended')
  check(errors.length === 0, 'no script error: ' + errors.join('; '))
})
