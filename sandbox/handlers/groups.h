// The groups of route handlers, one source file each. Each group registers its handlers by the
// route's command; Api joins them in the order below, and a route no group handles is answered
// by Generic.
#pragma once

#include "base/result.h"
#include "sandbox/handlers/call.h"
#include "sandbox/model/reply.h"

namespace zorv::sandbox {

/// select, the lists and gets of scenes, shots and characters, the catalogues.
void AddSelectHandlers(HandlerMap& m);
/// Cast, prompts, first frames, characters, set objects; creating, deleting and moving scenes.
void AddChangeHandlers(HandlerMap& m);
/// Creating, deleting, moving and duplicating shots, timing, renumbering the movie.
void AddShotStructureHandlers(HandlerMap& m);
/// Tags, locks, review, change history with revert, versions and snapshots.
void AddHistoryHandlers(HandlerMap& m);
/// Batches (create or plan, list, get, pause, resume, cancel, retry, revert) and plan execute.
void AddGenerateHandlers(HandlerMap& m);
/// The reading and advising commands: audits and fixes, outfit plans, looks, camera plans.
void AddAdviceHandlers(HandlerMap& m);
/// The caller's context, projects, credits and estimates, orgs, analytics, publishing.
void AddManageHandlers(HandlerMap& m);
/// Upload and download links, finalizing assets, exports, and taking uploaded files in.
void AddFileHandlers(HandlerMap& m);

/// The answer of a route without a handler of its own: the path's things must exist and be
/// unlocked, what was sent is merged into the first one, and the envelope echoes it.
Result<Out> Generic(Ctx& c);

}  // namespace zorv::sandbox
