# IEEE 754 bit patterns of doubles as 16 hexadecimal digits, most significant first, so that
# comparisons are exact: signed zeros, infinities and NaN payloads included.
bits <- function(v) {
  raw <- writeBin(as.double(v), raw(), endian = "big")
  vapply(seq_along(v), function(i) paste(raw[(8L * i - 7L):(8L * i)], collapse = ""), "")
}

from_bits <- function(text) {
  if (length(text) == 0L) return(numeric())
  bytes <- as.raw(strtoi(substring(text, seq(1L, 15L, 2L), seq(2L, 16L, 2L)), 16L))
  readBin(bytes, "double", n = 1L, endian = "big")
}

bit_list <- function(field) {
  words <- strsplit(trimws(field), " ", fixed = TRUE)[[1L]]
  vapply(words, from_bits, 0, USE.NAMES = FALSE)
}
