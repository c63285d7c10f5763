// Independent DHT peer for the interoperability test: a server-mode Kademlia node on 127.0.0.1
// with no bootstrap peers. Reports what it sees as JSON lines on stdout and takes commands as
// lines on stdin:
//   provide       announce itself as a provider of the "js" key
//   find          look for providers of the "cpp" key and report them
// Exits when stdin closes or after 60 s.
// Runs behind prelude.mjs, which brings createLibp2p, the transports, identify, say and hex.

const { kadDHT, passthroughMapper } = await import('@libp2p/kad-dht')
const { CID } = await import('multiformats/cid')
const { sha256 } = await import('multiformats/hashes/sha2')
const readline = await import('node:readline')

// The DHT checks a new contact with the ping protocol, which our node does not speak; here a
// connected peer counts as alive.
const contactCheck = (components) => ({
  [Symbol.for('@libp2p/service-capabilities')]: ['@libp2p/ping'],
  ping: async (peer) => {
    if (components.connectionManager.getConnections(peer).length === 0) throw new Error('not connected')
    return 0
  },
})
const key = async (text) => CID.createV1(0x55, await sha256.digest(new TextEncoder().encode(text)))
const jsKey = await key('interop-js')
const cppKey = await key('interop-cpp')

const node = await loopbackNode({
  identify: identify(),
  ping: contactCheck,
  dht: kadDHT({ protocol: '/ipfs/kad/1.0.0', clientMode: false, peerInfoMapper: passthroughMapper }),
})

node.addEventListener('peer:identify', (evt) => say({ event: 'identify', peer: evt.detail.peerId.toString() }))

say({
  event: 'listening',
  peer: node.peerId.toString(),
  addr: node.getMultiaddrs()[0].toString(),
  jsKey: hex(jsKey.multihash.bytes),
  cppKey: hex(cppKey.multihash.bytes),
})

const commands = {
  provide: async () => {
    await node.contentRouting.provide(jsKey, { signal: AbortSignal.timeout(20000) })
    say({ event: 'provided' })
  },
  find: async () => {
    const providers = []
    for await (const p of node.contentRouting.findProviders(cppKey, { signal: AbortSignal.timeout(20000) })) {
      providers.push(p.id.toString())
      break
    }
    say({ event: 'found', providers })
  },
}

const stop = async () => {
  await node.stop()
  process.exit(0)
}
const lines = readline.createInterface({ input: process.stdin })
lines.on('line', (line) => {
  const run = commands[line.trim()]
  if (!run) return say({ event: 'error', message: `unknown command ${line}` })
  run().catch((err) => say({ event: 'error', message: String(err) }))
})
lines.on('close', stop)
setTimeout(stop, 60000)
