// The media view of the sample's live DASH presentation: the NIP tree marks the session that
// carries it, the manifest opens on its representations with each segment's availability and
// reception and the zapping time the API gives, and the history lists descriptions of a range;
// manifests without a description of their own say why.
import {
  api, browser, check, endpointKey, overflowingTables, TABLE_WIDTHS, requireInterface, requireRoutes, run, screenshot, startProgram, until,
} from './harness.mjs'

const dash = 'http://dvb.gw/skerrow/live/dash/manifest.mpd'

run('browser_media', async () => {
  const { base } = await startProgram()
  await requireInterface(base)
  await requireRoutes(base, ['/api/media/get_cmaf_description', '/api/media/get_cmaf_description_range',
    '/api/carousels/search_files'], 'media view')

  // A filed description with a zapping time (the sample's MPD comes every second).
  await until(async () => {
    const d = await api(base, '/api/media/get_cmaf_description', { ctx: 0, content_location: dash })
    return d && d.zapping_time && d.zapping_time.length ? d : null
  }, 'a DASH description with a zapping time', 30000)
  const [where] = await api(base, '/api/carousels/search_files', { ctx: 0, content_locations: [dash] })
  const key = endpointKey(where.endpoint)

  const { page, errors } = await browser()
  await page.goto(base + '/#/niptree?ctx=0')
  const node = page.locator(`[data-test=tree-node][data-key="${key}"]`)
  await node.locator('[data-test=mark-DASH]').waitFor({ timeout: 20000 })
  await node.locator('[data-test=mark-HLS]').waitFor()

  await page.goto(base + '/#/niptree?ctx=0&node=' + encodeURIComponent(key) + '&file=' + encodeURIComponent(dash))
  const view = page.locator('[data-test=media-view]')
  await view.waitFor()
  // The page and the API agree on the newest description once both show a zapping time.
  const shown = await until(async () => {
    const d = await api(base, '/api/media/get_cmaf_description', { ctx: 0, content_location: dash })
    if (!d || !d.zapping_time || !d.zapping_time.length) return null
    const reps = await view.locator('[data-test=representation]').count()
    const rows = await view.locator('[data-test=segment]').count()
    const segments = d.representations.reduce((n, r) => n + r.segments.length, 0)
    const zap = await view.locator('[data-test=zapping-time]').innerText()
    return reps === d.representations.length && rows === segments && zap.includes('at best') ? { d, zap } : null
  }, 'the media view showing the API\'s description', 20000)
  check(shown.d.representations.length === 2, 'the sample\'s DASH presentation has two representations')
  // The page may show a description a poll older than the API's newest. Each is measured on
  // packet arrival times, which place either end of a window only to within one packet time of
  // the carrying session (at most an Ethernet frame at its announced maximum); the page also
  // rounds to 10 ms from one second on.
  const best = Math.min(...shown.d.zapping_time.map((w) => new Date(w.end_time) - new Date(w.start_time)))
  const carrier = (await api(base, '/api/mgc/get_nip_tree?ctx=0')).find((n) => endpointKey(n.endpoint) === key)
  const maxBps = Number(Object.values(carrier?.session ?? {})[0]?.BitRate?.['@maximum'])
  check(maxBps > 0, 'the session carrying the presentation announces its maximum bitrate')
  const m = /([\d.]+) (ms|s)\b/.exec(shown.zap)
  check(m, `the page shows a zapping time: ${shown.zap}`)
  const shownMs = Number(m[1]) * (m[2] === 's' ? 1000 : 1)
  const tolerance = 2 * (1514 * 8 * 1000) / maxBps + (shownMs >= 1000 ? 5 : 0.5)
  check(Math.abs(shownMs - best) <= tolerance,
    `the zapping time ${shown.zap} is the API's ${best} ms (within ${tolerance.toFixed(1)} ms)`)
  check(await view.locator('[data-test=segment-received]').count() > 0, 'received segments are marked')
  const text = await view.innerText()
  check(text.includes('video') && text.includes('audio'), 'both representations are named')
  await view.locator('[data-test=media-summary]').scrollIntoViewIfNeeded()
  await screenshot(page, 'media')
  for (const width of TABLE_WIDTHS) {
    await page.setViewportSize({ width, height: 900 })
    await page.waitForTimeout(300)
    await view.locator('[data-test=representation]').first().scrollIntoViewIfNeeded()
    await screenshot(page, `media-${width}`)
    const over = await overflowingTables(page)
    check(!over.length, `the media view at ${width} px: every table fits its card (${over.join('; ')})`)
  }
  await page.setViewportSize({ width: 1280, height: 800 })

  // History over the proposed range (from a minute before the first description seen). The
  // sample replays in a loop: asked between two passes, the history may be empty for a moment.
  await until(async () => {
    await view.locator('[data-test=history-load]').click()
    await page.waitForTimeout(300)
    return (await view.locator('[data-test=history-row]').count()) >= 1
  }, 'descriptions in the history', 20000)
  await view.locator('[data-test=history-row]').first().click()
  await page.waitForSelector('text=From the history')
  await view.locator('[data-test=media-history]').scrollIntoViewIfNeeded()
  await screenshot(page, 'media-history')
  // A figure that is not the manifest's own says how it is made.
  check((await view.locator('[data-test=media-timeshift-source]').innerText()).includes('timeShiftBufferDepth PT2S plus the longest segment'),
    'the time-shift window names the MPD\'s depth it is made from')

  // Manifests without a description of their own say why: an HLS media playlist is described
  // through its master, a playlist no gateway configuration announces is not described.
  const open = async (location) => {
    const [at] = await api(base, '/api/carousels/search_files', { ctx: 0, content_locations: [location] })
    await page.goto(base + '/#/niptree?ctx=0&node=' + encodeURIComponent(endpointKey(at.endpoint)) + '&file=' + encodeURIComponent(location))
    await page.locator('[data-test=tab-Media]').click()
    return page.locator('[data-test=media-view]')
  }
  const media = await open('http://dvb.gw/skerrow/live/hls/video/index.m3u8')
  await media.locator('[data-test=media-why]').waitFor()
  check((await media.locator('[data-test=media-why]').innerText()).includes('described through the master playlist'), 'a media playlist points to its master')
  await media.locator('[data-test=media-master]').click()
  await media.locator('[data-test=representation].mine').waitFor({ timeout: 20000 })
  await screenshot(page, 'media-through-master')
  const unannounced = await open('http://dvb.gw/skerrow/hls/master.m3u8')
  await unannounced.locator('[data-test=media-why]').waitFor()
  check((await unannounced.locator('[data-test=media-why]').innerText()).includes('No gateway configuration announces this manifest'),
    'a playlist no gateway configuration announces says so')
  check((await unannounced.locator('[data-test=media-followed]').innerText()).includes(dash), 'what can be described is listed')
  check(errors.length === 0, 'no script error: ' + errors.join('; '))
})
