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
