// Independent AutoNAT peer for the interoperability test, on 127.0.0.1, running the AutoNAT service.
// Reports {"event":"listening","peer","addr"} at start and every connection it gets as
// {"event":"connection","peer","remote","direction"}. Modes:
//   serve         waits to be dialled and asked
//   ask <addr>    dials the node at <addr> and asks it to dial back its listen address twice:
//                 once with the service's own message codec, reporting the answer as
//                 {"event":"response","status","statusText","addr"}; once through the service's own
//                 verification step, reporting {"event":"verdict","confirmed":bool}
// Exits when stdin closes or after 60 s.
// Runs behind prelude.mjs, which brings createLibp2p, the transports, identify, say and hex.

const { pathToFileURL } = await import('node:url')
const { autoNAT } = await import('@libp2p/autonat')
const { peerSet } = await import('@libp2p/peer-collections')
const { multiaddr, protocols } = await import('@multiformats/multiaddr')
const { pbStream } = await import('it-protobuf-stream')
// The service's message codec; the package exports only its service.
const { Message } = await import(pathToFileURL(`${process.cwd()}/node_modules/@libp2p/autonat/dist/src/pb/index.js`).href)

const PROTOCOL = '/libp2p/autonat/1.0.0'
const args = process.argv.slice(1)

const node = await loopbackNode({ identify: identify(), autoNAT: autoNAT({ timeout: 10000 }) })

node.addEventListener('connection:open', (evt) => {
  const c = evt.detail
  say({ event: 'connection', peer: c.remotePeer.toString(), remote: c.remoteAddr.toString(), direction: c.direction })
})
const listenAddr = node.getMultiaddrs()[0]
say({ event: 'listening', peer: node.peerId.toString(), addr: listenAddr.toString() })
const own = listenAddr.decapsulateCode(protocols('p2p').code)

// One request on a fresh stream, encoded and decoded by the service's codec.
async function askRaw(connection) {
  const signal = AbortSignal.timeout(10000)
  const stream = await connection.newStream(PROTOCOL, { signal })
  const messages = pbStream(stream).pb(Message)
  await messages.write({
    type: Message.MessageType.DIAL,
    dial: { peer: { id: node.peerId.toMultihash().bytes, addrs: [own.bytes] } },
  }, { signal })
  const response = await messages.read({ signal })
  await stream.close({ signal }).catch((err) => stream.abort(err))
  const r = response.dialResponse ?? {}
  say({
    event: 'response',
    type: response.type,
    status: r.status,
    statusText: r.statusText ?? '',
    addr: r.addr != null ? multiaddr(r.addr).toString() : '',
  })
}

// The service's own verification step for its listen address. The service leaves loopback
// addresses out of what it asks others to verify, so the pending result is set up here, and kept
// from the clean-up that drops results for addresses it considers verified already.
async function askService(connection) {
  const service = node.services.autoNAT
  service.removeOutdatedMultiaddrResults = () => {}
  const results = {
    multiaddr: own,
    success: 0,
    failure: 0,
    networkSegments: [],
    verifyingPeers: peerSet(),
    queue: { abort: () => {} },
    type: 'transport',
  }
  service.dialResults.set(own.toString(), results)
  await service.askPeerToVerify(connection, service.getNetworkSegment(connection.remoteAddr), { multiaddr: own })
  say({ event: 'verdict', confirmed: results.result === true, success: results.success, failure: results.failure })
}

if (args[0] === 'ask') {
  try {
    const connection = await node.dial(multiaddr(args[1]), { signal: AbortSignal.timeout(10000) })
    await askRaw(connection)
    await askService(connection)
  } catch (err) {
    say({ event: 'error', message: String(err) })
  }
}

stopOnStdinEnd(node, 60000)
