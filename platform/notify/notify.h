// System-wide named notifications without payload (stand-in for the device's notify API).
//
// Contract:
//  - notify_post(name) reaches every registration for that name in every process on this
//    jailbreak root at once; returns NOTIFY_STATUS_OK, or NOTIFY_STATUS_FAILED when the name is
//    empty or the rendezvous folder cannot be reached. No registration is not an error.
//  - notify_register_dispatch(name, &token, queue, handler) runs handler(token) on queue once for
//    each post that arrives after it returns; posts close together may be merged into fewer calls,
//    never into none. Tokens are positive and unique within the process.
//  - notify_register_dispatch_from(name, &token, queue, poster, handler) hears posts from root and
//    from user `poster` only, and lets nobody else reach it: its socket is bound writable by its
//    owner alone and then handed to `poster`, so the kernel refuses any other user's post before it
//    is queued (their notify_post still returns NOTIFY_STATUS_OK) and they can neither crowd out
//    an accepted post nor wake the queue. Each post's sender is checked as well: the kernel vouches
//    for the user id of each post's sender (its real one, unless it sends credentials of its own
//    that the kernel lets it claim), and a post from anyone else is read and dropped. Fails when
//    the socket cannot be handed to `poster` (only root may give it to another user).
//  - notify_cancel(token) ends a registration: after it returns on the registration's queue the
//    handler never runs again (from another thread, at most a run in progress finishes).
//    NOTIFY_STATUS_FAILED for a token that is not registered.
//  - notify_registration_alive(token): whether posts can still reach the registration, that is
//    whether its socket is still in place (a cleaner may remove it or its folder). False for a token
//    that is not registered; the remedy is notify_cancel and a new registration.
// Mechanism: one Unix datagram socket per registration, named "<pid>.<token>", in a per-name folder
// <jbroot>/var/run/notify/<hex of the name>/ (hex, so no name can reach outside it; names longer
// than 127 bytes do not fit a folder name and fail). A post sends one byte to each socket and
// removes sockets whose owner is gone. A registration's socket is removed by notify_cancel and at
// normal process exit; one left behind by a killed process goes with the next post. A socket that
// hears one poster asks for credentials (SO_PASSCRED), so the kernel attaches the sender's to
// every post (SCM_CREDENTIALS); posters need not do anything for it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>

#include "dispatch.h"

#define NOTIFY_STATUS_OK 0
#define NOTIFY_STATUS_FAILED 1000000

using notify_handler_t = std::function<void(int token)>;

uint32_t notify_post(const char *name);
uint32_t notify_register_dispatch(const char *name, int *out_token, const dispatch::QueuePtr &queue,
                                  notify_handler_t handler);
uint32_t notify_register_dispatch_from(const char *name, int *out_token, const dispatch::QueuePtr &queue,
                                       uid_t poster, notify_handler_t handler);
uint32_t notify_cancel(int token);
bool notify_registration_alive(int token);
