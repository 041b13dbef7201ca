# The exported names. They are distinctive, so that attaching the package masks no function of
# another (a function named evaluate would mask evaluate::evaluate, which knitr and rmarkdown
# use); degree_sums and evaluate_extended are also exported under their short names, which no
# common package uses. This file is collated after serix.R, which defines the functions.
serix_evaluate <- evaluate
serix_degree_sums <- degree_sums
serix_evaluate_extended <- evaluate_extended
