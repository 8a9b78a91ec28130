// The bitrate plots draw: per category on the tree's overview, per session on a node; their time
// labels stay apart on short spans and are drawn whole inside their canvas.
import {
  api, browser, check, endpointKey, generateCapture, playedOnce, requireInterface, requireRoutes, run, screenshot, startProgram, until,
} from './harness.mjs'

// Counts the painted pixels of the plot's canvas: an empty plot has only its axes.
async function painted(page, scope) {
  return page.$eval(`${scope} [data-test=bitrate-plot] canvas`, (c) => {
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data
    let coloured = 0
    for (let i = 0; i < d.length; i += 4) {
      const [r, g, b, a] = [d[i], d[i + 1], d[i + 2], d[i + 3]]
      if (a > 0 && !(Math.abs(r - g) < 12 && Math.abs(g - b) < 12)) coloured++
    }
    return coloured
  })
}

run('browser_bitrate', async () => {
  const { base } = await startProgram()
  await requireInterface(base)
  await requireRoutes(base, ['/api/bitrate/gettimeoffset', '/api/bitrate/data', '/api/bitrate/endpoint_data', '/api/mgc/get_nip_tree'], 'bitrate plots')
  const now = await until(() => api(base, '/api/bitrate/gettimeoffset?ctx=0'), 'a measured stream time')
  check(typeof now === 'string', 'the stream time is a date-time')

  const { page, errors } = await browser()
  // The time labels drawn on this page so far reach no edge of their canvas (a page load starts
  // the count again).
  const wholeLabels = async (where) => {
    const { drawn, cut } = await page.evaluate(() => ({ drawn: window.timeLabelsDrawn, cut: window.timeLabelsCut }))
    check(drawn > 0, `time labels were drawn (${where})`)
    check(cut.length === 0, `every time label is drawn whole inside its canvas (${where}): ${cut.length} of ${drawn} are not, ` +
      [...new Set(cut)].slice(0, 5).join('; '))
  }
  // Counts the times a plot that had points shows none again: the page draws anew every few
  // seconds (reloads of the tree and of its marks), which must not clear a plot.
  // Every set of time-axis labels a plot draws is kept too, and every time label drawn on a canvas
  // is measured where it lands: those that reach past the canvas's edges are kept.
  await page.addInitScript(() => {
    window.plotBlanks = 0
    window.plotFilled = 0
    window.tickLabels = []
    window.timeLabelsDrawn = 0
    window.timeLabelsCut = []
    const fillText = CanvasRenderingContext2D.prototype.fillText
    CanvasRenderingContext2D.prototype.fillText = function (text, x, y, ...rest) {
      if (/^\d\d:\d\d:\d\d/.test(String(text))) {
        window.timeLabelsDrawn++
        const m = this.getTransform()
        const w = this.measureText(String(text)).width * m.a
        const at = m.a * x + m.c * y + m.e
        const left = { center: at - w / 2, right: at - w, end: at - w }[this.textAlign] ?? at
        if (left < 0 || left + w > this.canvas.width) {
          window.timeLabelsCut.push(`"${text}" drawn from ${left.toFixed(1)} to ${(left + w).toFixed(1)} px on a canvas ${this.canvas.width} px wide`)
        }
      }
      return fillText.call(this, text, x, y, ...rest)
    }
    new MutationObserver((changes) => {
      for (const { target, attributeName } of changes) {
        if (attributeName === 'data-tick-labels') {
          const labels = target.getAttribute('data-tick-labels')
          if (labels) window.tickLabels.push(labels.split('|'))
          continue
        }
        if (Number(target.getAttribute('data-points')) > 0) {
          if (!target.filled) { target.filled = true; window.plotFilled ||= performance.now() }
        } else if (target.filled) {
          window.plotBlanks++
        }
      }
    }).observe(document, { subtree: true, attributes: true, attributeFilter: ['data-points', 'data-tick-labels'] })
  })
  await page.goto(base + '/#/niptree?ctx=0')
  await page.waitForSelector('[data-test=overview]')
  await until(async () => Number(await page.getAttribute('[data-test=bitrate-plot]', 'data-points')) > 0, 'points in the category plot')
  await until(async () => (await painted(page, '[data-test=bitrate-panel]')) > 50, 'the category plot painted')

  // Each series starts at its first packet. The meter keeps a retention of empty buckets before
  // it, which the API answers as zeros; with a range reaching back before the capture began, the
  // plot still starts at the first packet, not two minutes before it.
  await page.locator('[data-test=bitrate-panel] .panel-head select').first().selectOption('600')
  const plotted = page.locator('[data-test=bitrate-plot]').first()
  await until(async () => Number(await plotted.getAttribute('data-points')) > 0, 'points in the category plot over 10 min')
  const firstShown = Number(await plotted.getAttribute('data-first-ms'))
  const whole = await api(base, '/api/bitrate/data?' + new URLSearchParams({ ctx: 0, start_time: new Date(Date.parse(now) - 600000).toISOString() }))
  const all = whole.data.find((d) => d.human_category === 'All')
  const firstPacket = Date.parse(all.x[all.y.findIndex((v) => v > 0)])
  check(all.x.filter((x) => Date.parse(x) < firstPacket - 1000).length > 0, 'the API answers empty buckets before the first packet')
  const ctxInfo = (await api(base, '/api/core/get_all_ctx')).find((c) => c.id === 0)
  check(firstShown >= firstPacket - ctxInfo.sample_rate_ms,
    `the plot starts at the first packet (${new Date(firstShown).toISOString()}, first packet's bucket ${new Date(firstPacket).toISOString()})`)
  const earliest = Math.min(...whole.data.filter((d) => d.min_timestamp).map((d) => Date.parse(d.min_timestamp)))
  check(firstShown >= earliest, `no point before the series' min_timestamp (${new Date(earliest).toISOString()})`)
  await screenshot(page, 'bitrate-start')
  await page.locator('[data-test=bitrate-panel] .panel-head select').first().selectOption('30')
  // A new range empties the plot on purpose: the watch for blanks starts after it.
  await until(async () => Number(await plotted.getAttribute('data-points')) > 0, 'points in the category plot over 30 s')
  await page.evaluate(() => { window.plotBlanks = 0; window.plotFilled = 0 })

  // The plot carries the categories the API answers.
  await until(async () => {
    const t = await api(base, '/api/bitrate/gettimeoffset?ctx=0')
    const start = new Date(new Date(t).getTime() - 30000).toISOString()
    const a = await api(base, '/api/bitrate/data?' + new URLSearchParams({ ctx: 0, start_time: start }))
    const want = a.data.filter((s) => s.x.length).map((s) => s.human_category)
    const shown = await page.$$eval('[data-test=bitrate-averages] tbody tr td:first-child', (els) => els.map((e) => e.textContent.trim()))
    return want.length > 0 && want.every((c) => shown.includes(c))
  }, 'every category of the API in the plot')
  const ctx = (await api(base, '/api/core/get_all_ctx')).find((c) => c.id === 0)
  check((await page.innerText('[data-test=bitrate-panel]')).includes(`averaging window ${ctx.average_time_window_ms} ms`), 'the plot names the averaging window')
  await screenshot(page, 'bitrate')

  // One session's plot.
  const tree = await api(base, '/api/mgc/get_nip_tree?ctx=0')
  const session = tree.find((n) => typeof n.session === 'object' && n.session.TransportSession) ?? tree[0]
  await page.goto(base + '/#/niptree?ctx=0&node=' + encodeURIComponent(endpointKey(session.endpoint)))
  await page.waitForSelector('[data-test=node-details]')
  await until(async () => Number(await page.getAttribute('[data-test=bitrate-panel] [data-test=bitrate-plot]', 'data-points')) > 0, 'points in the session plot')
  await until(async () => (await painted(page, '[data-test=bitrate-panel]')) > 50, 'the session plot painted')
  await page.locator('[data-test=bitrate-panel]').scrollIntoViewIfNeeded()
  await screenshot(page, 'bitrate-session')
  // Watched past the page's next redraw (its marks reload every 3 s).
  await until(() => page.evaluate(() => window.plotFilled && performance.now() - window.plotFilled > 3500),
    'the session plot watched for 3.5 s', 10000)
  const blanks = await page.evaluate(() => window.plotBlanks)
  check(blanks === 0, `the session plot kept its points while the page drew again (emptied ${blanks} times)`)

  // No two neighbouring time labels read the same, on any plot drawn so far (from the sample's
  // first seconds on) nor on the plots of a 3 s stream played once, which stay a few seconds long:
  // their ticks are less than a second apart and their labels carry the fraction.
  const apart = (set) => set.every((l, i) => i === 0 || l !== set[i - 1])
  for (const set of await page.evaluate(() => window.tickLabels)) {
    check(apart(set), 'no two neighbouring time labels read the same: ' + set.join(' '))
  }
  await wholeLabels('the sample from its first seconds on')
  const short = await api(base, '/api/core/create_ctx', { name: 'Short stream', pcap_file: generateCapture('mabr-sample.json'),
    enable_loop: false, average_time_window_ms: 100, sample_rate: 50, max_storage_duration_s: 120 })
  await playedOnce(base, short, 'the short stream played once', 15000)
  await page.goto('about:blank')
  await page.goto(base + `/#/niptree?ctx=${short}`)
  await page.waitForSelector('[data-test=overview]')
  const plots = page.locator('[data-test=bitrate-plot]')
  const labels = await until(async () => {
    const all = await plots.evaluateAll((els) => els.map((e) => e.getAttribute('data-tick-labels') ?? ''))
    return all.length >= 2 && all.every((l) => l) ? all.map((l) => l.split('|')) : null
  }, 'the time labels of both overview plots of the short stream')
  for (const set of labels) {
    check(set.length >= 3 && set.every((l) => /^\d\d:\d\d:\d\d\.\d{1,3}$/.test(l)),
      'the ticks of a few seconds carry the fraction of a second: ' + set.join(' '))
    check(apart(set), 'no two neighbouring time labels of the short stream read the same: ' + set.join(' '))
  }
  await screenshot(page, 'bitrate-short')
  // The short stream's plots at the narrowest and widest layouts the pages are checked at too.
  for (const width of [1000, 1400]) {
    const drawn = await page.evaluate(() => window.timeLabelsDrawn)
    await page.setViewportSize({ width, height: 800 })
    await until(() => page.evaluate((n) => window.timeLabelsDrawn > n, drawn), `the plots drawn again ${width} px wide`)
  }
  await wholeLabels('the short stream played once, 1280, 1000 and 1400 px wide')
  check(errors.length === 0, 'no script error: ' + errors.join('; '))
})
