#include "data/CurveFit.h"

#include <algorithm>
#include <cmath>

namespace tarvik::data {

namespace {

// sqrt(a² + b²) without overflow or destructive underflow.
double Hypot(double a, double b) {
    const double aa = std::fabs(a);
    const double ab = std::fabs(b);
    if (aa > ab) {
        const double r = ab / aa;
        return aa * std::sqrt(1.0 + r * r);
    }
    if (ab == 0.0) return 0.0;
    const double r = aa / ab;
    return ab * std::sqrt(1.0 + r * r);
}

// |a| carrying the sign of b.
double WithSignOf(double a, double b) { return b >= 0.0 ? std::fabs(a) : -std::fabs(a); }

using Matrix = std::vector<std::vector<double>>;

// Applies the plane rotation (c, s) to columns p and q of `m`.
void RotateColumns(Matrix& m, int p, int q, double c, double s) {
    for (auto& row : m) {
        const double yp = row[size_t(p)];
        const double yq = row[size_t(q)];
        row[size_t(p)] = yp * c + yq * s;
        row[size_t(q)] = yq * c - yp * s;
    }
}

}  // namespace

SvdResult SingularValueDecomposition(Matrix a, int maxSweeps) {
    const int m = int(a.size());
    const int n = m == 0 ? 0 : int(a[0].size());
    SvdResult r;
    r.W.assign(size_t(n), 0.0);
    r.V.assign(size_t(n), std::vector<double>(size_t(n), 0.0));
    std::vector<double> e(size_t(n), 0.0);  // superdiagonal of the bidiagonal form; e[0] stays 0
    auto A = [&a](int i, int j) -> double& { return a[size_t(i)][size_t(j)]; };
    auto& w = r.W;
    auto& v = r.V;

    // 1. Householder reduction to upper bidiagonal form. Column reflections (from the left) make the
    //    diagonal w, row reflections (from the right) the superdiagonal e. Each reflection vector is kept
    //    in the zeroed part of `a` for accumulation below; scaling by the column or row sum avoids
    //    overflow and underflow in the squares.
    double g = 0.0, scale = 0.0, bnorm = 0.0;
    for (int i = 0; i < n; ++i) {
        e[size_t(i)] = scale * g;
        g = scale = 0.0;
        if (i < m) {
            for (int k = i; k < m; ++k) scale += std::fabs(A(k, i));
            if (scale != 0.0) {
                double sumsq = 0.0;
                for (int k = i; k < m; ++k) {
                    A(k, i) /= scale;
                    sumsq += A(k, i) * A(k, i);
                }
                const double f = A(i, i);
                g = -WithSignOf(std::sqrt(sumsq), f);
                const double h = f * g - sumsq;
                A(i, i) = f - g;
                for (int j = i + 1; j < n; ++j) {
                    double dot = 0.0;
                    for (int k = i; k < m; ++k) dot += A(k, i) * A(k, j);
                    const double factor = dot / h;
                    for (int k = i; k < m; ++k) A(k, j) += factor * A(k, i);
                }
                for (int k = i; k < m; ++k) A(k, i) *= scale;
            }
        }
        w[size_t(i)] = scale * g;
        g = scale = 0.0;
        if (i < m && i + 1 < n) {
            for (int k = i + 1; k < n; ++k) scale += std::fabs(A(i, k));
            if (scale != 0.0) {
                double sumsq = 0.0;
                for (int k = i + 1; k < n; ++k) {
                    A(i, k) /= scale;
                    sumsq += A(i, k) * A(i, k);
                }
                const double f = A(i, i + 1);
                g = -WithSignOf(std::sqrt(sumsq), f);
                const double h = f * g - sumsq;
                A(i, i + 1) = f - g;
                for (int j = i + 1; j < m; ++j) {
                    double dot = 0.0;
                    for (int k = i + 1; k < n; ++k) dot += A(j, k) * A(i, k);
                    const double factor = dot / h;
                    for (int k = i + 1; k < n; ++k) A(j, k) += factor * A(i, k);
                }
                for (int k = i + 1; k < n; ++k) A(i, k) *= scale;
            }
        }
        bnorm = std::max(bnorm, std::fabs(w[size_t(i)]) + std::fabs(e[size_t(i)]));
    }

    // 2. Accumulate the row reflections into V, last one first.
    for (int i = n - 1; i >= 0; --i) {
        if (i + 1 < n) {
            const double gi = e[size_t(i + 1)];
            if (gi != 0.0) {
                // Dividing in two steps keeps an underflow out of the product.
                for (int j = i + 1; j < n; ++j) v[size_t(j)][size_t(i)] = (A(i, j) / A(i, i + 1)) / gi;
                for (int j = i + 1; j < n; ++j) {
                    double dot = 0.0;
                    for (int k = i + 1; k < n; ++k) dot += A(i, k) * v[size_t(k)][size_t(j)];
                    for (int k = i + 1; k < n; ++k) v[size_t(k)][size_t(j)] += dot * v[size_t(k)][size_t(i)];
                }
            }
            for (int j = i + 1; j < n; ++j) v[size_t(i)][size_t(j)] = v[size_t(j)][size_t(i)] = 0.0;
        }
        v[size_t(i)][size_t(i)] = 1.0;
    }

    // 3. Accumulate the column reflections into U, in place of `a`.
    for (int i = std::min(m, n) - 1; i >= 0; --i) {
        const double gi = w[size_t(i)];
        for (int j = i + 1; j < n; ++j) A(i, j) = 0.0;
        if (gi != 0.0) {
            const double inv = 1.0 / gi;
            for (int j = i + 1; j < n; ++j) {
                double dot = 0.0;
                for (int k = i + 1; k < m; ++k) dot += A(k, i) * A(k, j);
                const double factor = (dot / A(i, i)) * inv;
                for (int k = i; k < m; ++k) A(k, j) += factor * A(k, i);
            }
            for (int k = i; k < m; ++k) A(k, i) *= inv;
        } else {
            for (int k = i; k < m; ++k) A(k, i) = 0.0;
        }
        A(i, i) += 1.0;
    }

    // 4. Diagonalise the bidiagonal by implicit shifted QR, one singular value at a time from the bottom.
    for (int k = n - 1; k >= 0; --k) {
        bool done = false;
        for (int sweep = 0; sweep < maxSweeps; ++sweep) {
            // Find the top l of the unreduced block ending at k: either e[l] is negligible (the block
            // splits there) or w[l-1] is, which lets e[l] be chased out by rotations first. l == 0 always
            // splits; testing it explicitly keeps a NaN norm from walking off the front.
            int l = k;
            bool cancel = false;
            for (; l >= 0; --l) {
                if (l == 0 || std::fabs(e[size_t(l)]) + bnorm == bnorm) break;
                if (std::fabs(w[size_t(l - 1)]) + bnorm == bnorm) {
                    cancel = true;
                    break;
                }
            }
            if (cancel) {
                double c = 0.0, s = 1.0;
                for (int i = l; i <= k; ++i) {
                    const double f = s * e[size_t(i)];
                    e[size_t(i)] = c * e[size_t(i)];
                    if (std::fabs(f) + bnorm == bnorm) break;
                    const double gi = w[size_t(i)];
                    const double h = Hypot(f, gi);
                    w[size_t(i)] = h;
                    c = gi / h;
                    s = -f / h;
                    RotateColumns(a, l - 1, i, c, s);
                }
            }
            const double z = w[size_t(k)];
            if (l == k) {
                // Converged; singular values are made non-negative by flipping the matching column of V.
                if (z < 0.0) {
                    w[size_t(k)] = -z;
                    for (int j = 0; j < n; ++j) v[size_t(j)][size_t(k)] = -v[size_t(j)][size_t(k)];
                }
                done = true;
                break;
            }
            // Shift from the trailing 2×2 of BᵀB (Wilkinson), then one QR sweep over l..k that chases the
            // bulge down with alternating right and left rotations.
            double x = w[size_t(l)];
            const double y0 = w[size_t(k - 1)];
            double gk = e[size_t(k - 1)];
            double hk = e[size_t(k)];
            double f = ((y0 - z) * (y0 + z) + (gk - hk) * (gk + hk)) / (2.0 * hk * y0);
            gk = Hypot(f, 1.0);
            f = ((x - z) * (x + z) + hk * ((y0 / (f + WithSignOf(gk, f))) - hk)) / x;
            double c = 1.0, s = 1.0;
            for (int j = l; j < k; ++j) {
                const int i = j + 1;
                double gi = e[size_t(i)];
                double y = w[size_t(i)];
                double h = s * gi;
                gi = c * gi;
                double zz = Hypot(f, h);
                e[size_t(j)] = zz;
                c = f / zz;
                s = h / zz;
                f = x * c + gi * s;
                gi = gi * c - x * s;
                h = y * s;
                y *= c;
                RotateColumns(v, j, i, c, s);
                zz = Hypot(f, h);
                w[size_t(j)] = zz;
                if (zz != 0.0) {
                    c = f / zz;
                    s = h / zz;
                }
                f = c * gi + s * y;
                x = c * y - s * gi;
                RotateColumns(a, j, i, c, s);
            }
            e[size_t(l)] = 0.0;
            e[size_t(k)] = f;
            w[size_t(k)] = x;
        }
        if (!done) r.converged = false;
    }
    r.U = std::move(a);
    return r;
}

std::vector<double> SvdSolve(const SvdResult& svd, const std::vector<double>& b, double threshold) {
    const size_t n = svd.W.size();
    const size_t m = svd.U.size();
    double wmax = 0.0;
    for (double wi : svd.W)
        if (wi > wmax) wmax = wi;
    const double cut = wmax * threshold;
    std::vector<double> t(n, 0.0);
    for (size_t j = 0; j < n; ++j) {
        double wj = svd.W[j];
        if (wj < cut) wj = 0.0;
        if (wj == 0.0) continue;
        double dot = 0.0;
        for (size_t i = 0; i < m; ++i) dot += svd.U[i][j] * b[i];
        t[j] = dot / wj;
    }
    std::vector<double> x(n, 0.0);
    for (size_t i = 0; i < n; ++i) {
        double sum = 0.0;
        for (size_t j = 0; j < n; ++j) sum += svd.V[i][j] * t[j];
        x[i] = sum;
    }
    return x;
}

}  // namespace tarvik::data
