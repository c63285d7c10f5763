#version 450
// Two triangles over the destination rectangle; uv (0, 0) lands on its top-left corner.
layout(set = 0, binding = 2) uniform Uniforms { vec4 dst; } u;
layout(location = 0) out vec2 uv;

void main() {
  const vec2 corners[6] = vec2[6](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(1.0, 1.0),
                                  vec2(0.0, 0.0), vec2(1.0, 1.0), vec2(0.0, 1.0));
  vec2 c = corners[gl_VertexIndex];
  gl_Position = vec4(u.dst.x + (u.dst.z - u.dst.x) * c.x, u.dst.y + (u.dst.w - u.dst.y) * c.y, 0.0, 1.0);
  uv = c;
}
