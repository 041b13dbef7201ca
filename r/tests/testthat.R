library(testthat)
library(serix)

test_check("serix")
