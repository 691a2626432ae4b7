#pragma once
// Singular value decomposition of a small dense matrix by the Golub–Reinsch method: Householder reduction
// to bidiagonal form, then implicit shifted QR sweeps on the bidiagonal.

#include <vector>

namespace tarvik::data {

struct SvdResult {
    std::vector<std::vector<double>> U;  // m × n, replaces the input
    std::vector<double> W;               // n singular values (non-negative once converged)
    std::vector<std::vector<double>> V;  // n × n
    bool converged = true;               // false when a value ran out of sweeps
};

// Decomposes the m × n matrix `a` (m >= n) as U · diag(W) · Vᵀ. At most `maxSweeps` QR sweeps are spent
// on each singular value; when they run out the value is left as it stands (no sweeps at all below 1).
SvdResult SingularValueDecomposition(std::vector<std::vector<double>> a, int maxSweeps);

// Least-squares solution of A·t = b from a decomposition, dropping singular values below
// max(W) × threshold (the minimum-norm solution of a singular system).
std::vector<double> SvdSolve(const SvdResult& svd, const std::vector<double>& b, double threshold);

}  // namespace tarvik::data
