#pragma once
// Every text the tutor's commands answer or send, in one place. Where the original wording
// names another system, the Linux wording stands in its place.
namespace tavro::app::tutor_text {

inline constexpr const char* kUnknownMood = "mood desconhecido";
inline constexpr const char* kNoActiveLesson = "nenhuma aula ativa";
inline constexpr const char* kNoRecentLesson = "nenhuma aula recente pra perguntar";
inline constexpr const char* kOpenConversation = "Open conversation";

// No local engine runs here, downloaded teacher or not: no text sends the user after the file.
inline constexpr const char* kLocalUnavailable = "o professor local ainda não está disponível no Linux";

inline constexpr const char* kNoPlacement = "nenhum placement ativo";
inline constexpr const char* kEmptyPlacement = "placement vazio";

inline constexpr const char* kStoreUnavailable = "store indisponível";
inline constexpr const char* kNoRecap = "aula sem recap";
inline constexpr const char* kNoStore = "sem store";

inline constexpr const char* kHeadlineLowRam = "Pouca RAM ({} GB) — recomendamos a nuvem.";
inline constexpr const char* kHeadlineCloud = "O professor local ainda não roda no Linux — a aula vai pela nuvem.";

inline constexpr const char* kModelDownloading = "baixando o professor…";
inline constexpr const char* kModelProgress = "baixando o professor… {}%";
inline constexpr const char* kModelReady = "professor pronto";
inline constexpr const char* kIncompleteRetry = " — tente de novo";
// A second download of the tutor model while one runs.
inline constexpr const char* kModelAlreadyDownloading = "o professor já está sendo baixado";

}  // namespace tavro::app::tutor_text
