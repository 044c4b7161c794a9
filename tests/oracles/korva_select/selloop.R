# The selection loop of the likelihood oracle scripts (sourced by make_korva_mlselect.R and
# make_korva_nomselect.R): forward, backward or stepwise selection with KORVA's stop rules, run in
# the environment env of the script's select(), which holds:
#   inmodel    the effects in the model (changed here)
#   entry()    the effects that enter at this step (after adding their rows), NA when none
#   removal()  the effects that leave, NA when none
#   refit()    fits the model after the step, records it and advances the step number
#   add(...)   records a row; step  the current step number
# order gives the effects in MODEL order. The stepwise loop ends when the backward phase removes
# just the effect entered last ("reversal"), when the model repeats an earlier one ("repeat") or
# at MAXSTEP= ("maxstep").
selloop <- function(env, method, order, maxstep = NA) {
  models <- list(sort(env$inmodel)); lastenter <- ""
  repeat {
    if (method == "backward") {
      e <- env$removal(); if (is.na(e[1])) break
      env$inmodel <- setdiff(env$inmodel, e)
      env$refit()
      next
    }
    e <- env$entry(); if (is.na(e[1])) break
    env$inmodel <- order[order %in% c(env$inmodel, e)]
    env$refit()
    models[[length(models) + 1]] <- sort(env$inmodel)
    lastenter <- e[1]
    if (!is.na(maxstep) && env$step > maxstep) { env$add("stop", env$step, "maxstep", "", "", ""); break }
    if (method == "forward") next
    removed <- character(0); limit <- FALSE
    repeat {
      r <- env$removal(); if (is.na(r[1])) break
      env$inmodel <- setdiff(env$inmodel, r); removed <- c(removed, r)
      env$refit()
      models[[length(models) + 1]] <- sort(env$inmodel)
      if (!is.na(maxstep) && env$step > maxstep) { limit <- TRUE; break }
    }
    if (length(removed) == 1 && removed[1] == lastenter) { env$add("stop", env$step, "reversal", "", "", ""); break }
    k <- length(models)
    if (k > 1 && any(sapply(models[-k], function(m) identical(m, models[[k]])))) {
      env$add("stop", env$step, "repeat", "", "", ""); break }
    if (limit) { env$add("stop", env$step, "maxstep", "", "", ""); break }
  }
}
