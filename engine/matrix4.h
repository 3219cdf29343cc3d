#pragma once
// 4×4 float matrices for the GL programs' built-in matrices, column-major as glUniformMatrix4fv
// takes them (m[column * 4 + row]).

namespace stage {

struct Matrix4 {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    static Matrix4 identity() { return Matrix4{}; }
    // Orthographic projection of the box [left, right] × [bottom, top] × [near, far] onto clip
    // space (x and y to −1..1, y up).
    static Matrix4 orthographic(float left, float right, float bottom, float top, float near,
                                float far);
    static Matrix4 translation(float x, float y, float z);
    // The 2D affine map (x', y') = (a·x + c·y + tx, b·x + d·y + ty), z kept.
    static Matrix4 affine(float a, float b, float c, float d, float tx, float ty);

    // this × other: `other` applies first.
    Matrix4 operator*(const Matrix4& other) const;
    // Applies the matrix to the point (x, y, 0, 1) and returns x and y (no perspective divide:
    // every matrix the engine builds is affine).
    void apply(float x, float y, float& outX, float& outY) const;
};

}  // namespace stage
