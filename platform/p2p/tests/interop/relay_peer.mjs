// Independent circuit-relay peer for the interoperability test, on 127.0.0.1. Modes:
//   relay               a relay server; reports {"event":"listening","peer","addr"}
//   listen <circuit>    listens through the relay at <circuit> (…/p2p/R/p2p-circuit); reports
//                       {"event":"reserved","peer","addr"} once its circuit address is known
// Both report every session frame they receive as {"event":"received","peer","data","clean"}.
// Exits when stdin closes or after 60 s.
// Runs behind prelude.mjs, which brings createLibp2p, the transports, identify, say and hex.

const { circuitRelayServer, circuitRelayTransport } = await import('@libp2p/circuit-relay-v2')

const SESION = '/tolvane/sesion/2.0.0'
const args = process.argv.slice(1)
const mode = args.find((a) => a === 'relay' || a === 'listen')

const listen = ['/ip4/127.0.0.1/tcp/0']
if (mode === 'listen') listen.push(args[args.indexOf('listen') + 1])
const node = await createLibp2p({
  addresses: { listen },
  transports: [tcp(), circuitRelayTransport()],
  connectionEncrypters: [noise()],
  streamMuxers: [yamux()],
  services: mode === 'relay' ? { identify: identify(), relay: circuitRelayServer() } : { identify: identify() },
})

await node.handle(SESION, async ({ stream, connection }) => {
  const chunks = []
  let clean = true
  try {
    for await (const chunk of stream.source) chunks.push(chunk.subarray())
  } catch (err) {
    clean = false
  }
  say({ event: 'received', peer: connection.remotePeer.toString(), data: hex(Buffer.concat(chunks)), clean })
  await stream.close().catch(() => {})
}, { runOnLimitedConnection: true })

if (mode === 'relay') {
  say({ event: 'listening', peer: node.peerId.toString(), addr: node.getMultiaddrs()[0].toString() })
} else {
  const report = () => {
    const circuit = node.getMultiaddrs().find((a) => a.toString().includes('/p2p-circuit'))
    if (!circuit) return false
    say({ event: 'reserved', peer: node.peerId.toString(), addr: circuit.toString() })
    return true
  }
  if (!report()) {
    const onUpdate = () => { if (report()) node.removeEventListener('self:peer:update', onUpdate) }
    node.addEventListener('self:peer:update', onUpdate)
  }
}

stopOnStdinEnd(node, 60000)
