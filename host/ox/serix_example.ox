/*
 * serix_example.ox: calling the module serix_batch from Ox.
 *
 * Put serix_batch.dll and serix_batch.oxh beside this file (or serix_batch.dll on the DLL
 * search path and serix_batch.oxh in Ox's include folder), then run
 *
 *   oxl serix_example.ox
 */
#include <oxstd.oxh>
#include "serix_batch.oxh"

main()
{
	decl x = <0.5, 0.3, 0.1>;              // eigenvalues of X
	decl Y = <1, 2, 3; 0.1, 0.2, 0.3>;     // two second arguments, one per row

	// 1F1(1.5; 3; X, Y_i) truncated at degree 10, times exp(-2 sum x), for real matrices.
	decl v = serix_batch(10, 2.0, <1.5>, <3.0>, x, Y);
	print("serix_batch, 6 arguments:", v);
	// Expected (to 17 digits): 0.42485171967173041 and 0.18094377549168589.

	// No numerator parameters: 0F1(; 3; X, Y_i).
	decl w = serix_batch(10, 2.0, <3.0>, x, Y);
	print("serix_batch, 5 arguments:", w);

	// Beyond the range of doubles: exp(800 - 2) is inf, its logarithm 798 is not (no
	// parameters, so the series is exp(x y)). Columns: value, log|value|, sign, error
	// estimate, degree used, converged (1 or 0), log(error).
	decl e = serix_batch_extended(1100, 2.0, <>, <1>, <800>);
	print("serix_batch_extended:", e);

	// A tolerance picks the degree of each row (MAX 200 a ceiling); 15 digits where the terms
	// cancel: exp(x y) at x = 10, y = -1, times exp(-2 x), is exp(-30).
	decl f = serix_batch_extended(200, 2.0, <>, <10>, <-1; 0.5>, 1e-15, 15);
	print("serix_batch_extended with tol and digits:", f);
	if (min(f[][5]) < 1)
		println("some rows did not reach the requested accuracy");

	// One matrix argument, one X per row of the matrix: 1F1(1.5; 3.2; X) for X of three
	// eigenvalues, each row stopping where its tail is below 1e-14 of its value (MAX 200 a
	// ceiling); the second X is a multiple of the identity. Same columns as above.
	decl g = serix_pfq(200, 2.0, <1.5>, <3.2>, <0.8, 0.5, 0.2; 1, 1, 1>, 1e-14);
	print("serix_pfq:", g);

	// Far out, by integrating along the ray t X rather than summing (no ceiling: MAX is the
	// engine's limit); tr X = 65 would take the series a degree of about 120. The degree column
	// is -1.
	decl r = serix_pfq(2147483645, 2.0, <1.5>, <4.0>, <30, 20, 15>, 1e-11, 0, "holonomic");
	print("serix_pfq by the holonomic method:", r);
}
