#pragma once
// The frames of a paired channel in flight, so that sealing and opening run on
// several cores while the socket is read or written: lots of whole frames pass
// between the channel's caller, a thread at the socket and sealing workers.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "reseau/trames.hpp"

namespace bv {

// Frames written by the caller into the open lot, cut into segments, sealed by
// the workers (or by the socket thread, for stragglers) and written in order by
// the socket thread, every ready segment in one call. The first failure stops the
// writing; every later call reports it.
class FileEnvoi {
public:
    FileEnvoi(int socket, const CleAead& cle, const LimitesEnvoi& limites);
    ~FileEnvoi();
    FileEnvoi(const FileEnvoi&) = delete;
    FileEnvoi& operator=(const FileEnvoi&) = delete;

    void fixer_limites(const LimitesEnvoi& limites);
    // Where a frame of up to `taille` bytes (length field to tag) goes next: the
    // open lot, or a fresh one when it would not fit (waits while every lot is in
    // flight). `compteur` is the counter of that frame.
    unsigned char* place(std::size_t taille, std::uint64_t compteur);
    // Queues the frame written at `place`: `taille_clair` bytes of plaintext after
    // the length field.
    StatutES pousser(std::size_t taille_clair);
    // Waits until every queued frame is written or the writing has failed.
    StatutES vider();

private:
    class Moteur;
    std::unique_ptr<Moteur> moteur_;
};

// Bytes read by the socket thread ahead of the caller, straight into lots, cut
// into segments of whole frames, opened by the workers and handed out in order,
// a segment at a time. A failure is the last frame handed out: the caller meets
// it where it happened, and nothing is read past it.
class FileReception {
public:
    // `compteur`: the counter of the next frame to open. Once `annuler` (when
    // given) is raised, the caller gets the error of kind `annule` instead of the
    // next frame, within a tenth of a second when it was waiting for one.
    FileReception(int socket, const CleAead& cle, std::uint64_t compteur,
                  const std::atomic<bool>* annuler = nullptr);
    ~FileReception();
    FileReception(const FileReception&) = delete;
    FileReception& operator=(const FileReception&) = delete;

    // The next frame; its payload stays valid until the next call.
    ResultatES<TrameRecue> suivante();
    // The counter of the next frame the caller will get.
    std::uint64_t compteur() const;

private:
    class Moteur;
    std::unique_ptr<Moteur> moteur_;
};

}  // namespace bv
