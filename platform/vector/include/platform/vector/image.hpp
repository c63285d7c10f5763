#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace platform::vector {
enum class ImageFormat : std::uint8_t { Rgba8 };
enum class ImageAlphaType : std::uint8_t { Alpha, AlphaPremultiplied };

/// Immutable shared pixels with a process-unique id. Scenes carry the id; the pixels travel beside
/// the encoding and never enter a fingerprint.
struct ImageData {
  std::shared_ptr<const std::vector<std::uint8_t>> pixels;
  std::uint64_t id = 0;
  ImageFormat format = ImageFormat::Rgba8;
  ImageAlphaType alpha_type = ImageAlphaType::Alpha;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const ImageData&, const ImageData&) = default;

  /// Wraps `pixels` (width × height × 4 bytes, row after row) under a fresh id; the empty image
  /// (id 0, which scenes skip) when the size does not match.
  static ImageData make(std::vector<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                        ImageAlphaType alpha_type = ImageAlphaType::Alpha);
  /// The same id with new pixels (the case a dirty mark exists for); unchanged when the size does not match.
  ImageData with_pixels(std::vector<std::uint8_t> new_pixels) const;
};

/// Immutable shared font file bytes with a process-unique id.
struct FontBlob {
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  std::uint64_t id = 0;
  friend bool operator==(const FontBlob&, const FontBlob&) = default;
  static FontBlob make(std::vector<std::uint8_t> bytes);
};

/// A fresh id shared by the image and font id spaces.
std::uint64_t next_resource_id();
}  // namespace platform::vector
