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

	// The extended evaluation with a tolerance and 15 digits asked for: columns value,
	// log|value|, sign, error, degree, converged (1 or 0), log(error).
	decl e = serix_batch_extended(60, 2.0, <1.5>, <3.0>, x, Y, 1e-13, 15);
	print("serix_batch_extended:", e);
	if (min(e[][5]) < 1)
		println("some rows did not reach the requested accuracy");
}
