// Small formatting helpers shared by the pages.

// One canonical text per endpoint, to key maps and compare (the API writes absent fields out).
export function endpointKey(ep) {
  if (!ep) return ''
  return [ep.NetworkSourceAddress ?? '', ep.NetworkDestinationGroupAddress, ep.TransportDestinationPort,
    ep.MediaTransportSessionIdentifier ?? ''].join('|')
}

export function endpointText(ep) {
  if (!ep) return '—'
  let t = `${ep.NetworkDestinationGroupAddress}:${ep.TransportDestinationPort}`
  if (ep.MediaTransportSessionIdentifier != null) t += ` TSI ${ep.MediaTransportSessionIdentifier}`
  if (ep.NetworkSourceAddress) t += ` from ${ep.NetworkSourceAddress}`
  return t
}

// The kind of a tree node and its payload ("session" of the node: a word or a one-key object).
export function nodeKind(node) {
  const s = node.session
  if (typeof s === 'string') return { kind: s, payload: null }
  if (s && typeof s === 'object') {
    const kind = Object.keys(s)[0]
    return { kind, payload: s[kind] }
  }
  return { kind: 'Unknown', payload: null }
}

// What an engineer should act on about a node, if anything. A transport session keeps its
// `waiting_for_mgc` for ever (it never carries a gateway configuration itself): no warning there.
export function nodeWarning(n) {
  const { kind } = nodeKind(n)
  if (kind === 'AnnouncementChannel' && n.waiting_for_mgc) {
    return { text: 'waiting for MGC', title: 'The announcement channel has delivered no gateway configuration yet' }
  }
  const announces = (n.transport_sessions_children ?? []).length || (n.multicast_sessions_children ?? []).length ||
    Object.keys(n.sdp_children ?? {}).length
  if (kind === 'UnattachedSession' && !announces) {
    return { text: 'not announced', title: 'No gateway configuration or SDP file announces this session' }
  }
  return null
}

export const kindLabels = {
  AnnouncementChannel: 'Announcement channel',
  UnattachedSession: 'Unattached session',
  TransportSession: 'Transport session',
  MulticastSession: 'Multicast session',
  SDP: 'SDP session',
  Naci: 'NACI',
}

// "DASH" or "HLS" for a presentation manifest (by content type, else by file name), else null.
export function manifestKind(contentType, location) {
  const t = (contentType ?? '').toLowerCase()
  const path = (location ?? '').split(/[?#]/)[0].toLowerCase()
  if (t.includes('dash+xml') || path.endsWith('.mpd')) return 'DASH'
  if (t.includes('mpegurl') || path.endsWith('.m3u8')) return 'HLS'
  return null
}

// A name (URL, URN, path, type) or a line holding one, cut into pieces after its separators
// ("/", "?", "&", "+", a ":" that does not open "//") and its spaces, so that a narrow column
// wraps it there rather than inside a word (the template puts a <wbr> after each piece and keeps
// each piece on one line). A content type also wraps after its hyphens and dots
// ("dvb-mabr-session-…", "vnd.apple.mpegurl"), which in a location join a name to its number or
// its extension ("segment-00001.m4s") and stay.
const NAME_BREAKS = /(?<=[/?&+])|(?<=:)(?!\/)|(?<=\s)(?=\S)/
const TYPE_BREAKS = /(?<=[/?&+.-])|(?<=:)(?!\/)|(?<=\s)(?=\S)/
export function breakPieces(text, { contentType = false } = {}) {
  return String(text ?? '').split(contentType ? TYPE_BREAKS : NAME_BREAKS)
}

export function formatBytes(n) {
  if (n == null) return '—'
  if (n < 1024) return `${n} B`
  if (n < 1024 * 1024) return `${(n / 1024).toFixed(1)} KiB`
  if (n < 1024 * 1024 * 1024) return `${(n / 1024 / 1024).toFixed(2)} MiB`
  return `${(n / 1024 / 1024 / 1024).toFixed(2)} GiB`
}

export function formatBitrate(bps) {
  if (bps == null || Number.isNaN(bps)) return '—'
  if (bps >= 1e9) return `${(bps / 1e9).toFixed(2)} Gbit/s`
  if (bps >= 1e6) return `${(bps / 1e6).toFixed(2)} Mbit/s`
  if (bps >= 1e3) return `${(bps / 1e3).toFixed(1)} kbit/s`
  return `${Math.round(bps)} bit/s`
}

// RFC 3339 texts as the API writes them; shown in UTC with milliseconds.
export function formatTime(t) {
  if (!t) return '—'
  const d = new Date(t)
  if (Number.isNaN(d.getTime())) return String(t)
  return d.toISOString().replace('T', ' ').replace('Z', ' UTC')
}

// The time of day alone ("10:00:00.150"), for a table column whose heading names the zone (UTC);
// the date goes in its title.
export function formatClock(t) {
  const full = formatTime(t)
  return /^\d{4}-\d\d-\d\d /.test(full) ? full.slice(11).replace(/ UTC$/, '') : full
}

// What an input that gave no FLUTE packet read instead, from its reader's statistics: the UDP
// datagrams that were not ALC/FLUTE packets. Null when it read none.
export function notFluteText(stats) {
  const n = Number(stats?.alc_parse_errors ?? 0)
  if (!(n > 0)) return null
  return n === 1 ? '1 datagram read, not FLUTE' : `${n} datagrams read, none of them FLUTE`
}

export function formatDuration(ms) {
  if (ms == null || Number.isNaN(ms)) return '—'
  if (ms < 1000) return `${Math.round(ms)} ms`
  if (ms < 60000) return `${(ms / 1000).toFixed(2)} s`
  return `${Math.floor(ms / 60000)} min ${((ms % 60000) / 1000).toFixed(0)} s`
}

// Start times (ms) of the receptions in a file's history, in order; every reception counts,
// one cut short or in progress too: it started.
function receptionStarts(rate) {
  return (rate?.samples ?? []).map((x) => new Date(x.start_time).getTime()).filter((x) => !Number.isNaN(x))
    .sort((a, b) => a - b)
}

// Reception period of a file from its history: the mean gap between the starts of its receptions.
export function repetition(rate) {
  const t = receptionStarts(rate)
  if (t.length < 2) return null
  const span = t[t.length - 1] - t[0]
  if (span <= 0) return null
  return span / (t.length - 1)
}

// The longest wait between the starts of two consecutive receptions of a file, from its history:
// what a receiver tuning in at the worst moment waits, which a mean hides.
export function longestInterval(rate) {
  const t = receptionStarts(rate)
  let longest = 0
  for (let i = 1; i < t.length; i++) longest = Math.max(longest, t[i] - t[i - 1])
  return longest > 0 ? longest : null
}

// How long a file has gone without starting again: from the start of its last reception to `now`
// (ms, stream time). Null without a reception; 0 for a reception that began after `now` was read.
export function sinceLastStart(rate, now) {
  const t = receptionStarts(rate)
  return t.length ? Math.max(0, now - t[t.length - 1]) : null
}

// The longest time one reception of a file took (ms), from its history: a transfer is known once
// its first data is written, which may be only when it ends.
export function longestReception(rate) {
  return Math.max(0, ...(rate?.samples ?? []).map((x) => Number(x.duration_ms) || 0))
}

export function cacheControlText(cc) {
  if (cc == null) return '—'
  if (typeof cc === 'string') return cc
  const k = Object.keys(cc)[0]
  return `${k} ${formatTime(cc[k])}`
}

// Indents an XML text for reading; the text is returned unchanged when it does not parse.
export function prettyXml(text) {
  if (!text) return ''
  let doc
  try {
    doc = new DOMParser().parseFromString(text, 'application/xml')
  } catch {
    return text
  }
  if (doc.getElementsByTagName('parsererror').length) return text
  const out = []
  const decl = text.match(/^\s*<\?xml[^>]*\?>/)
  if (decl) out.push(decl[0].trim())
  const esc = (s) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
  const attr = (s) => esc(s).replace(/"/g, '&quot;')
  function walk(node, depth) {
    const pad = '  '.repeat(depth)
    for (const child of node.childNodes) {
      if (child.nodeType === 1) {
        const attrs = [...child.attributes].map((a) => ` ${a.name}="${attr(a.value)}"`).join('')
        const kids = [...child.childNodes].filter((c) => !(c.nodeType === 3 && !c.nodeValue.trim()))
        if (!kids.length) out.push(`${pad}<${child.tagName}${attrs}/>`)
        else if (kids.length === 1 && kids[0].nodeType === 3) {
          out.push(`${pad}<${child.tagName}${attrs}>${esc(kids[0].nodeValue.trim())}</${child.tagName}>`)
        } else {
          out.push(`${pad}<${child.tagName}${attrs}>`)
          walk(child, depth + 1)
          out.push(`${pad}</${child.tagName}>`)
        }
      } else if (child.nodeType === 3 && child.nodeValue.trim()) {
        out.push(pad + esc(child.nodeValue.trim()))
      } else if (child.nodeType === 4) {
        out.push(`${pad}<![CDATA[${child.nodeValue}]]>`)
      } else if (child.nodeType === 8) {
        out.push(`${pad}<!--${child.nodeValue}-->`)
      }
    }
  }
  walk(doc, 0)
  return out.join('\n')
}

// The root element of a document: its qualified name and its namespace (its prefix, or the
// default namespace, resolved by the declarations on the root itself, which has no ancestor to
// inherit one from). The XML declaration, comments, processing instructions and a DOCTYPE before
// it are skipped. Null when no start tag is found.
export function rootElement(text) {
  const s = text || ''
  let i = 0
  for (;;) {
    i = s.indexOf('<', i)
    if (i < 0) return null
    if (s.startsWith('<!--', i)) {
      const end = s.indexOf('-->', i + 4)
      if (end < 0) return null
      i = end + 3
    } else if (s.startsWith('<?', i)) {
      const end = s.indexOf('?>', i + 2)
      if (end < 0) return null
      i = end + 2
    } else if (s.startsWith('<!', i)) {
      // A DOCTYPE, whose internal subset may hold '>' between its brackets.
      let depth = 0
      let j = i + 2
      for (; j < s.length; j++) {
        if (s[j] === '[') depth++
        else if (s[j] === ']') depth--
        else if (s[j] === '>' && depth <= 0) break
      }
      i = j + 1
    } else {
      break
    }
  }
  const tag = /^<([A-Za-z_][\w.-]*(?::[A-Za-z_][\w.-]*)?)((?:\s+[^\s=/>]+\s*=\s*(?:"[^"]*"|'[^']*'))*)\s*\/?>/.exec(s.slice(i))
  if (!tag) return null
  const name = tag[1]
  const colon = name.indexOf(':')
  const prefix = colon < 0 ? '' : name.slice(0, colon)
  const declared = {}
  for (const a of tag[2].matchAll(/([^\s=/>]+)\s*=\s*(?:"([^"]*)"|'([^']*)')/g)) {
    if (a[1] === 'xmlns') declared[''] = a[2] ?? a[3]
    else if (a[1].startsWith('xmlns:')) declared[a[1].slice(6)] = a[2] ?? a[3]
  }
  return { name, localName: colon < 0 ? name : name.slice(colon + 1), namespace: declared[prefix] ?? null }
}

// The text of an XML file, decoded as the file says it is stored (XML 1.0 appendix F): its byte
// order mark, else the first characters in UTF-16, else the encoding its declaration names,
// else UTF-8. A name the browser cannot decode is read as UTF-8. The text the page then holds
// and sends is the document's Unicode, whatever its declaration says.
export function decodeXmlFile(buffer) {
  const b = new Uint8Array(buffer)
  const starts = (...bytes) => bytes.every((x, i) => b[i] === x)
  let label = null
  if (starts(0xef, 0xbb, 0xbf)) label = 'utf-8'
  else if (starts(0xff, 0xfe) || starts(0x3c, 0x00, 0x3f, 0x00)) label = 'utf-16le'
  else if (starts(0xfe, 0xff) || starts(0x00, 0x3c, 0x00, 0x3f)) label = 'utf-16be'
  else {
    const head = String.fromCharCode(...b.subarray(0, 256))
    const m = /^<\?xml\s[^>]*?encoding\s*=\s*["']([A-Za-z][\w.:-]*)["']/.exec(head)
    label = m ? m[1] : 'utf-8'
  }
  let decoder
  try { decoder = new TextDecoder(label) } catch { decoder = new TextDecoder('utf-8') }
  return decoder.decode(b)
}

// The schema set that most likely fits a document, from its root element's namespace.
export function guessSchema(text) {
  const r = rootElement(text)
  if (!r || !r.namespace) return null
  const root = r.localName
  const ns = r.namespace
  if (ns.startsWith('urn:mpeg:dash:schema:mpd')) return 'validate_dashmpd2011'
  if (ns.startsWith('urn:IETF:metadata:2005:FLUTE:FDT')) return 'validate_flute_fdt_3gpp_r17'
  const year = (ns.match(/:(\d{4})$/) || [])[1]
  if (ns.startsWith('urn:dvb:metadata:servicelistdiscovery')) {
    return { 2023: 'validate_slep_dvbi_a177r5', 2024: 'validate_slep_dvbi_a177r6' }[year] ?? 'validate_slep_dvbi_a177r7'
  }
  if (ns.startsWith('urn:dvb:metadata:servicediscovery')) {
    return { 2023: 'validate_sl_dvbi_a177r5', 2024: 'validate_sl_dvbi_a177r6' }[year] ?? 'validate_sl_dvbi_a177r7'
  }
  if (ns.startsWith('urn:tva:metadata') && root === 'TVAMain') {
    return year === '2023' ? 'validate_tvamain_dvbi_a177r5' : 'validate_tvamain_dvbi_a177r6'
  }
  if (ns.startsWith('urn:dvb:metadata:MulticastSessionConfiguration')) return 'validate_mabr_a176r7'
  if (ns.startsWith('urn:dvb:metadata:nativeip')) return 'validate_nip0175r7'
  return null
}

// Hands a document to the validation page (which reads it once).
export function sendToValidation(text) {
  sessionStorage.setItem('skerrow.xsd.document', text)
}
