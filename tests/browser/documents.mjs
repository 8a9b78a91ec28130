// Parsed signalling documents in the file details pane: the network information file, the time
// offset file and the DVB-I service list entry points of the sample's announcement channel, and a
// service list of its RaptorQ session, open on their document tree, with the XML view beside it.
import { api, browser, check, endpointKey, requireInterface, requireRoutes, run, screenshot, startProgram, until } from './harness.mjs'

const documents = [
  { location: 'urn:dvb:metadata:nativeip:NetworkInformationFile', kind: 'NIF', keys: ['ActualBroadcastNetwork', 'NIPNetworkID', 'SatellitePosition'] },
  { location: 'urn:dvb:metadata:nativeip:TimeOffsetFile', kind: 'TOF', keys: ['TimeOffset', 'VersionUpdate'] },
  { location: 'urn:dvb:metadata:nativeip:dvb-i-slep', kind: 'DVBISLEP', keys: ['@xmlns:dvbi-types', 'ServiceListRegistryEntity', 'ProviderOffering'] },
  { location: 'http://dvb.gw/skerrow/dvbi/service_list_full.xml', kind: 'DVBISL', keys: ['@version', 'LCNTableList', 'Service'] },
]

run('browser_documents', async () => {
  const { base } = await startProgram()
  await requireInterface(base)
  await requireRoutes(base, ['/api/mgc/get_nip_tree', '/api/carousels/search_files', '/api/carousels/get_file'], 'file details')
  const { page, errors } = await browser()

  for (const doc of documents) {
    // The file as the API has it, parsed, and the tree node of its session.
    const found = await until(async () => {
      const [r] = await api(base, '/api/carousels/search_files', { ctx: 0, content_locations: [doc.location] })
      return r?.file?.content?.[doc.kind] ? r : null
    }, `the parsed ${doc.kind}`, 20000)
    const node = await until(async () => {
      const nodes = await api(base, '/api/mgc/get_nip_tree?ctx=0')
      return nodes.find((n) => endpointKey(n.endpoint) === endpointKey(found.endpoint))
    }, `the tree node carrying the ${doc.kind}`)

    const query = new URLSearchParams({ ctx: '0', node: endpointKey(node.endpoint), file: doc.location })
    await page.goto(base + '/#/niptree?' + query)
    await page.waitForSelector('[data-test=file-details]')
    await page.waitForSelector('[data-test=tab-Document].active')
    const tree = page.locator('[data-test=file-document] .json-tree').first()
    await tree.waitFor()
    const text = await tree.innerText()
    check(text.includes(doc.kind), `the tree is headed by ${doc.kind}`)
    for (const k of doc.keys) check(text.includes(k + ':'), `the ${doc.kind} tree shows ${k}`)
    await screenshot(page, 'document-' + doc.kind)
    // The XML stays available beside the tree.
    await page.click('[data-test=tab-XML]')
    await page.waitForSelector('[data-test=file-document] .xml-view .x-tag')
  }
  check(errors.length === 0, 'no script error: ' + errors.join('; '))
})
