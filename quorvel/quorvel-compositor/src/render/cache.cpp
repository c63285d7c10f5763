/*
 * Appends queued cached scenes to the output and drops cache entries the current frame did not
 * use. Neighbouring items flushed together form a run, which gets one joined scene once it
 * repeats.
 */
#include "quorvel_compositor/render/cache.hpp"

namespace quorvel_compositor::render::cache {
void RepaintCache::flush(vec::Scene& scene) {
  const auto append_each = [&](vec::Scene& to) {
    for (std::size_t k = 0; k < queued.size(); ++k) {
      to.append(queued_entries[k]->scene, geom::Affine::translate({queued[k].x, queued[k].y}));
    }
  };
  if (queued.size() == 1) {
    append_each(scene);
  } else if (queued.size() > 1) {
    CachedRun& run = runs[queued.front().key];
    // A changed run is only remembered and its items appended singly; the joined scene is built
    // when the same members come again, so runs that keep changing never pay for joining.
    if (run.members != queued) {
      run.members = queued;
      run.scene.reset();
      run.joined = false;
      append_each(scene);
    } else {
      if (!run.joined) {
        append_each(run.scene);
        run.joined = true;
      }
      scene.append(run.scene);
    }
    run.frame = frame;
  }
  queued.clear();
  queued_entries.clear();
}

void RepaintCache::gc() {
  // `flush` stamps the runs it uses, so this must come after the frame's last flush.
  std::erase_if(runs, [&](const auto& r) { return r.second.frame != frame; });
  if (live == entries.size()) return;
  std::erase_if(entries, [&](const auto& e) { return e.second.frame != frame; });
}

void RepaintCache::clear() {
  entries.clear();
  runs.clear();
  live = 0;
  queued.clear();
  queued_entries.clear();
}
}  // namespace quorvel_compositor::render::cache
