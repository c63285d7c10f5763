#version 450
// Each fragment reads whole texels along the direction, the edge texel repeated past the border:
// the same values as linear samples at texel centres with clamp-to-edge, for far fewer texel reads.
layout(location = 0) out vec4 color;
layout(set = 0, binding = 0) uniform texture2D source;
layout(set = 0, binding = 1) uniform sampler source_sampler;
layout(set = 0, binding = 2, std140) uniform BlurParams {
  vec2 direction;
  vec2 pixel_size;
  float sigma;
  float radius;
  vec2 pad;
} p;

void main() {
  ivec2 last = textureSize(sampler2D(source, source_sampler), 0) - 1;
  ivec2 at = ivec2(gl_FragCoord.xy);
  ivec2 step = ivec2(p.direction);
  int r = int(p.radius);
  // exp(-i²/2σ²) by recurrence: w(i+1) = w(i)·g(i), g(i+1) = g(i)·exp(-1/σ²).
  float k = -1.0 / (2.0 * p.sigma * p.sigma);
  float w = 1.0;
  float g = exp(k);
  float gg = g * g;
  vec4 sum = texelFetch(sampler2D(source, source_sampler), at, 0);
  float weights = 1.0;
  for (int i = 1; i <= r; ++i) {
    w *= g;
    g *= gg;
    vec4 before = texelFetch(sampler2D(source, source_sampler), clamp(at - step * i, ivec2(0), last), 0);
    vec4 after = texelFetch(sampler2D(source, source_sampler), clamp(at + step * i, ivec2(0), last), 0);
    sum += w * (before + after);
    weights += 2.0 * w;
  }
  color = sum / weights;
}
