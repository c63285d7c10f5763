#version 450
// The source and the target have the same size, so each fragment reads its own texel.
layout(location = 0) out vec4 color;
layout(set = 0, binding = 0) uniform texture2D source;
layout(set = 0, binding = 1) uniform sampler source_sampler;
layout(set = 0, binding = 2, std140) uniform ColorParams {
  vec4 r;
  vec4 g;
  vec4 b;
  vec4 a;
  vec4 bias;
} m;

void main() {
  vec4 c = texelFetch(sampler2D(source, source_sampler), ivec2(gl_FragCoord.xy), 0);
  color = clamp(vec4(dot(m.r, c), dot(m.g, c), dot(m.b, c), dot(m.a, c)) + m.bias, 0.0, 1.0);
}
