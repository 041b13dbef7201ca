# An interrupt (SIGINT, as Ctrl-C sends) stops a long call: the engine's workers see the call's
# cancel flag and release what they hold, and the interrupt reaches R, long before the call
# would have ended (each of these takes about a minute when left alone).

# The second line a separate R process writes when it runs `call` and is sent SIGINT half a
# second after it starts: "interrupted", or "finished" if the call ran to its end.
interrupted_call <- function(call) {
  out <- tempfile()
  script <- tempfile(fileext = ".R")
  writeLines(c(
    sprintf(".libPaths(%s)", paste(deparse(.libPaths()), collapse = "")),
    "library(serix)",
    # The process id is written inside tryCatch, so that the interrupt always finds the handler.
    sprintf(paste("res <- tryCatch({ cat(Sys.getpid(), '\\n', file = %s); %s; 'finished' },",
                  "interrupt = function(e) 'interrupted')"), deparse(out), call),
    sprintf("cat(res, '\\n', file = %s, append = TRUE)", deparse(out))), script)
  system2(file.path(R.home("bin"), "Rscript"), script, wait = FALSE)
  lines <- function() if (file.exists(out)) readLines(out, warn = FALSE) else character()
  for (i in 1:600) if (length(lines()) < 1) Sys.sleep(0.05)
  pid <- as.integer(lines()[1])
  on.exit(tools::pskill(pid, tools::SIGKILL), add = TRUE)
  Sys.sleep(0.5)
  tools::pskill(pid, tools::SIGINT)
  # A generous bound: the call stops within a fraction of a second, but the machine may be busy.
  for (i in 1:400) if (length(lines()) < 2) Sys.sleep(0.05)
  trimws(lines()[2])
}

test_that("SIGINT interrupts a long evaluation", {
  skip_on_os("windows")
  skip_on_cran()
  calls <- c(
    "serix_evaluate(200, 2, c(1, 2, 3, 0.5), matrix(1, 1, 4))",
    "serix_evaluate_extended(200, 2, c(1, 2, 3, 0.5), matrix(1, 1, 4))",
    "serix_degree_sums(44, 2, rep(0.1, 8), matrix(0.2, 64, 8), threads = 2L)")
  for (call in calls) expect_identical(interrupted_call(call), "interrupted", label = call)
})
