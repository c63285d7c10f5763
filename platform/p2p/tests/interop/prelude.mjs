// Put in front of every peer script of the interoperability tests (they run as one module text).
// Some of the pinned packages call Promise.withResolvers, which Node 20 lacks; the modules are
// imported only after it is in place.
if (typeof Promise.withResolvers !== 'function') {
  Promise.withResolvers = function withResolvers() {
    let resolve, reject
    const promise = new this((res, rej) => { resolve = res; reject = rej })
    return { promise, resolve, reject }
  }
}
const { createLibp2p } = await import('libp2p')
const { tcp } = await import('@libp2p/tcp')
const { noise } = await import('@chainsafe/libp2p-noise')
const { yamux } = await import('@chainsafe/libp2p-yamux')
const { identify } = await import('@libp2p/identify')

// A node on a free TCP port of 127.0.0.1, with Noise and Yamux and the given services.
const loopbackNode = (services) => createLibp2p({
  addresses: { listen: ['/ip4/127.0.0.1/tcp/0'] },
  transports: [tcp()],
  connectionEncrypters: [noise()],
  streamMuxers: [yamux()],
  ...(services ? { services } : {}),
})

// One JSON line per event on stdout.
const say = (event) => process.stdout.write(JSON.stringify(event) + '\n')
const hex = (bytes) => Buffer.from(bytes).toString('hex')

// Stops `node` and exits once stdin closes, or after `ms` at the latest.
const stopOnStdinEnd = (node, ms) => {
  const stop = async () => {
    await node.stop()
    process.exit(0)
  }
  process.stdin.on('end', stop)
  process.stdin.resume()
  setTimeout(stop, ms)
}

// Bytes `from` to `from + n` of what the bulk tests send: byte i is i % 251.
const bulkPattern = (from, n) => {
  const bytes = Buffer.alloc(n)
  for (let i = 0; i < n; ++i) bytes[i] = (from + i) % 251
  return bytes
}

// Reads a bulk stream to its end (`chunks`, what it yields) and reports how many bytes came and
// whether they were bulkPattern's, as a 'received' event.
const reportBulk = async (chunks) => {
  let received = 0
  let intact = true
  try {
    for await (const chunk of chunks) {
      const bytes = chunk.subarray()
      for (let i = 0; i < bytes.length; ++i) if (bytes[i] !== (received + i) % 251) intact = false
      received += bytes.length
    }
  } catch (err) {
    intact = false
  }
  say({ event: 'received', bytes: String(received), intact })
}
