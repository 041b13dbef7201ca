/*
 * Why an evaluation did not give values. Shared by the C entry points and the C++ interface
 * (srx::Status in <serix/serix_plan.hpp> has the same values).
 */
#ifndef SERIX_SERIX_STATUS_H
#define SERIX_SERIX_STATUS_H

typedef enum serix_status {
  SERIX_OK = 0,
  SERIX_BAD_ARGUMENT = 1,   /* outside the data model: null where values are needed, a bad count,
                               a truncation degree out of range, a NaN or infinite alpha */
  SERIX_TOO_LARGE = 2,      /* the working storage overflows the size arithmetic or exceeds the
                               storage that may be used */
  SERIX_OUT_OF_MEMORY = 3,  /* an allocation was refused */
  SERIX_UNAVAILABLE = 4,    /* the evaluation asked for is not part of this build */
  SERIX_CANCELLED = 5       /* the caller asked the call to stop (C++ interface, PlanOptions::cancel);
                               nothing it wrote is a result */
} serix_status;

#endif /* SERIX_SERIX_STATUS_H */
