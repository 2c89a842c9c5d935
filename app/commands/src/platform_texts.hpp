#pragma once
// Texts of the Home tab services that name the operating system or its facilities, in one
// place so they are easy to review against the Windows wording they stand in for.
namespace tavro::commands::texts {

// The system analysis.
inline constexpr const char* kChip = "PC Linux";
inline constexpr const char* kOsVersion = "Linux";
inline constexpr const char* kTitleConstrained = "Linux — Cloud recomendado";
inline constexpr const char* kTitleGood = "Linux pronto — local roda no seu PC";
// Followed by the memory in GB.
inline constexpr const char* kMessageConstrainedTail =
    " GB de RAM com o local em CPU: modelos pequenos funcionam, mas pra modelos grandes ou mais "
    "velocidade a tradução na nuvem Tavro roda nos nossos servidores, qualquer que seja o "
    "computador.";
inline constexpr const char* kMessageGoodTail =
    " GB de RAM. Transcrição e tradução rodam local (em CPU por enquanto — modelos grandes ficam "
    "mais lentos; aceleração por GPU vem em breve). A tradução na nuvem Tavro continua sendo a "
    "opção mais rápida.";

// The checklist's audio item: the system output is read from the sound server's monitor,
// and the microphone is chosen in the desktop's sound settings.
inline constexpr const char* kAudioSub =
    "Pra ouvir o som do sistema, o Linux não pede nada: o Tavro usa o monitor da saída do "
    "PulseAudio/PipeWire, sem permissão e sem driver. Só se você escolher MICROFONE como fonte é "
    "que vale conferir a entrada certa, em Configurações → Som.";
inline constexpr const char* kAudioActionLabel = "Abrir Configurações";
inline constexpr const char* kAudioAction = "open-url:settings:sound";

// The address scheme that stands for a page of the desktop's settings.
inline constexpr const char* kSettingsScheme = "settings:";

}  // namespace tavro::commands::texts
