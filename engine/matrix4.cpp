/*
 * Builds and multiplies column-major matrices. The factories start from the identity that the
 * struct's default member values give, so they write just the elements that differ from it.
 */
#include "engine/matrix4.h"

namespace stage {

Matrix4 Matrix4::orthographic(float left, float right, float bottom, float top, float near,
                              float far) {
    Matrix4 r;
    // With left 0 and right 800, m[0] is 0.0025 and m[12] is -1, so x = 400 maps to 0. The two
    // bounds of each pair must differ, as their difference is the divisor.
    r.m[0] = 2.f / (right - left);
    r.m[5] = 2.f / (top - bottom);
    r.m[10] = -2.f / (far - near);
    r.m[12] = -(right + left) / (right - left);
    r.m[13] = -(top + bottom) / (top - bottom);
    r.m[14] = -(far + near) / (far - near);
    return r;
}

Matrix4 Matrix4::translation(float x, float y, float z) {
    Matrix4 r;
    r.m[12] = x;
    r.m[13] = y;
    r.m[14] = z;
    return r;
}

Matrix4 Matrix4::affine(float a, float b, float c, float d, float tx, float ty) {
    Matrix4 r;
    r.m[0] = a;
    r.m[1] = b;
    r.m[4] = c;
    r.m[5] = d;
    r.m[12] = tx;
    r.m[13] = ty;
    return r;
}

Matrix4 Matrix4::operator*(const Matrix4& o) const {
    // A separate result keeps both operands intact while their elements are still being read.
    Matrix4 r;
    for (int col = 0; col < 4; ++col) {
        for (int row = 0; row < 4; ++row) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) {
                sum += m[k * 4 + row] * o.m[col * 4 + k];
            }
            r.m[col * 4 + row] = sum;
        }
    }
    return r;
}

void Matrix4::apply(float x, float y, float& outX, float& outY) const {
    outX = m[0] * x + m[4] * y + m[12];
    outY = m[1] * x + m[5] * y + m[13];
}

}  // namespace stage
