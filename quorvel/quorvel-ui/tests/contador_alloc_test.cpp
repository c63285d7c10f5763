// The counting allocator installed as the process allocator.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "quorvel_ui/detail/alloc.hpp"

namespace {
namespace alloc = quorvel_ui::alloc;

/// The counts of this thread and of the process since it was made.
struct Desde {
  // The four initialisers take the baseline when the object is made, so a test creates it just
  // before the requests it wants counted. This one is a copy, which stays fixed while the thread's
  // own counts move on.
  alloc::CuentasHilo hilo = alloc::hilo();
  std::uint64_t asignaciones = alloc::ASIGNACIONES.load();
  std::uint64_t liberaciones = alloc::LIBERACIONES.load();
  std::uint64_t bytes = alloc::BYTES.load();

  alloc::CuentasHilo del_hilo() const {
    const auto& ahora = alloc::hilo();
    return {ahora.asignaciones - hilo.asignaciones, ahora.liberaciones - hilo.liberaciones,
            ahora.bytes - hilo.bytes};
  }
  // The totals are shared by all threads, so an exact comparison holds only while no other thread
  // allocates.
  alloc::CuentasHilo del_proceso() const {
    return {alloc::ASIGNACIONES.load() - asignaciones, alloc::LIBERACIONES.load() - liberaciones,
            alloc::BYTES.load() - bytes};
  }
};

void esperar(const alloc::CuentasHilo& got, std::uint64_t asignaciones, std::uint64_t liberaciones,
             std::uint64_t bytes) {
  EXPECT_EQ(got.asignaciones, asignaciones);
  EXPECT_EQ(got.liberaciones, liberaciones);
  EXPECT_EQ(got.bytes, bytes);
}

TEST(ContadorAlloc, counts_every_new_and_delete_of_the_program) {
  const Desde desde;
  {
    // Ten 8-byte numbers: one request of 80 bytes.
    auto* numeros = new std::uint64_t[10];
    delete[] numeros;
    std::vector<int> v;
    v.reserve(100);
    v.reserve(300);  // a new block of 1200 bytes, the old one released
    struct alignas(64) Ancha {
      char c[64];
    };
    // The 64-byte alignment exceeds the default for new, so this request goes through the aligned
    // form of operator new, which has to be counted too.
    const auto ancha = std::make_unique<Ancha>();
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(ancha.get()) % 64, 0u);
  }
  // Four blocks: the array, the vector's 400 and 1200 bytes (4 per int), and the aligned struct.
  // The inner scope has ended by now, so the vector and the unique_ptr have given theirs back and
  // the releases match.
  esperar(desde.del_hilo(), 4, 4, 80 + 400 + 1200 + 64);
  esperar(desde.del_proceso(), 4, 4, 80 + 400 + 1200 + 64);
}

TEST(ContadorAlloc, reallocation_counts_growth_only_and_zeroed_blocks_read_as_zeros) {
  const Desde desde;
  void* block = alloc::ContadorAlloc::allocate(100, 8);
  ASSERT_NE(block, nullptr);
  std::memset(block, 1, 100);
  // Byte 39 is the last one kept by the shrink to 40, so checking it shows that the contents
  // survive up to the new end.
  block = alloc::ContadorAlloc::reallocate(block, 100, 8, 40);  // shrinks: no bytes
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(static_cast<unsigned char*>(block)[39], 1);
  block = alloc::ContadorAlloc::reallocate(block, 40, 8, 140);  // grows by 100
  alloc::ContadorAlloc::release(block, 140, 8);
  auto* zeros = static_cast<unsigned char*>(alloc::ContadorAlloc::allocate_zeroed(64, 8));
  ASSERT_NE(zeros, nullptr);
  EXPECT_EQ(std::count(zeros, zeros + 64, 0), 64);
  alloc::ContadorAlloc::release(zeros, 64, 8);
  // Over-aligned blocks keep their alignment through a reallocation and their contents.
  auto* ancho = static_cast<unsigned char*>(alloc::ContadorAlloc::allocate_zeroed(10, 256));
  ASSERT_NE(ancho, nullptr);
  ancho[9] = 7;
  ancho = static_cast<unsigned char*>(alloc::ContadorAlloc::reallocate(ancho, 10, 256, 1000));
  ASSERT_NE(ancho, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(ancho) % 256, 0u);
  EXPECT_EQ(ancho[9], 7);
  alloc::ContadorAlloc::release(ancho, 1000, 256);
  alloc::ContadorAlloc::release(nullptr, 0, 8);  // no block, nothing counted
  // Six requests: three fresh blocks and three reallocations, each counted as an allocation but
  // not as a release. The three releases are the explicit ones of real blocks. Growth from 40 to
  // 140 adds 100 bytes and from 10 to 1000 adds 990, while the shrink adds 0.
  esperar(desde.del_hilo(), 6, 3, 100 + 0 + 100 + 64 + 10 + 990);
}

TEST(ContadorAlloc, each_thread_counts_its_own_requests) {
  const Desde desde;
  alloc::CuentasHilo del_otro;
  std::thread([&] {
    const Desde suyo;
    const auto p = std::make_unique<std::uint64_t>(1);
    // Read while `p` is still alive, hence one request of 8 bytes and no release.
    del_otro = suyo.del_hilo();
  }).join();
  esperar(del_otro, 1, 0, 8);
  // A lower bound only, since starting the thread may allocate as well.
  EXPECT_GE(desde.del_proceso().asignaciones, 1u) << "the thread's requests count for the process";
}
}  // namespace
