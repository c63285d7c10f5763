#version 450
layout(location = 0) in vec2 uv;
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
  vec2 d = p.direction * p.pixel_size;
  int r = int(p.radius);
  vec4 sum = vec4(0.0);
  float weights = 0.0;
  for (int i = -r; i <= r; ++i) {
    float w = exp(-float(i * i) / (2.0 * p.sigma * p.sigma));
    sum += w * texture(sampler2D(source, source_sampler), uv + d * float(i));
    weights += w;
  }
  color = sum / weights;
}
