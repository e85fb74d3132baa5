import { useEffect, useRef, useState } from 'react';
import { useCurrentUser } from '@/lib/auth-hooks';
import { DEFAULT_PROFILE_PICTURE_URL } from '@/lib/constants';
import { AVATAR_COLORS, GeneratedAvatar } from '@/features/avatar';
import { useCallStore } from '@/features/calls/call-store';
import { getIceStatusInfo } from '@/features/calls/call-logic';
import { useAudioLevel } from '@/features/calls/audio-level';
import { VolumeSlider } from '@/features/calls/VolumeSlider';

export interface PanelUser {
  id: string;
  username?: string;
  displayName?: string;
  displayPictureUrl?: string;
  isAiBot?: boolean;
}

const BORDER = '#586170';

/** The red prohibition sign drawn over a toggle's icon while its flag is set. */
function OffSign() {
  return (
    <svg viewBox="0 0 100 100" width={14} height={14} className="absolute inset-0 pointer-events-none" aria-hidden="true">
      <circle cx="50" cy="50" r="45" fill="none" stroke="red" strokeWidth="10" />
      <line x1="20" y1="80" x2="80" y2="20" stroke="red" strokeWidth="10" />
    </svg>
  );
}

function Toggle({ icon, label, off, onClick }: { icon: string; label: string; off: boolean; onClick: () => void }) {
  return (
    <button
      type="button"
      aria-label={label}
      aria-pressed={off}
      title={label}
      className="relative bg-transparent border-0 p-0 cursor-pointer"
      style={{ width: 14, height: 14, minWidth: 0, minHeight: 0, boxShadow: 'none' }}
      onClick={onClick}
    >
      <img src={icon} alt="" style={{ width: 14, height: 14 }} draggable={false} />
      {off && <OffSign />}
    </button>
  );
}

/** A video element that plays `stream` automatically and inline; it follows stream changes. */
function StreamVideo({ stream, muted, testId }: { stream: MediaStream | null; muted: boolean; testId: string }) {
  const ref = useRef<HTMLVideoElement>(null);
  useEffect(() => {
    const video = ref.current;
    if (video && video.srcObject !== stream) video.srcObject = stream;
  }, [stream]);
  if (!stream) {
    return (
      <div className="flex items-center justify-center bg-white" style={{ width: 167, height: 167, border: `1px solid ${BORDER}`, borderRadius: 7 }}>
        <img src="/qiv-logo.png" alt="" style={{ width: 96 }} draggable={false} />
      </div>
    );
  }
  return (
    <video
      ref={ref}
      autoPlay
      playsInline
      muted={muted}
      data-testid={testId}
      style={{ width: 167, height: 167, objectFit: 'cover', borderRadius: 7, backgroundColor: '#000' }}
    />
  );
}

function StreamAudio({ stream }: { stream: MediaStream | null }) {
  const ref = useRef<HTMLAudioElement>(null);
  useEffect(() => {
    const audio = ref.current;
    if (audio && audio.srcObject !== stream) audio.srcObject = stream;
  }, [stream]);
  return <audio ref={ref} autoPlay data-testid="remote-audio" />;
}

/** One participant's panel: picture or video, toggles, level meter and connection status. */
export function ParticipantPanel({ user, className = '' }: { user: PanelUser | null | undefined; className?: string }) {
  const { data: currentUser } = useCurrentUser();
  const activeCall = useCallStore((s) => s.activeCall);
  const callState = useCallStore((s) => s.callState);
  const localStream = useCallStore((s) => s.localStream);
  const remoteStream = useCallStore((s) => s.remoteStream);
  const isMuted = useCallStore((s) => s.isMuted);
  const isRemoteMuted = useCallStore((s) => s.isRemoteMuted);
  const isCameraOff = useCallStore((s) => s.isCameraOff);
  const iceConnectionState = useCallStore((s) => s.iceConnectionState);
  const toggleMute = useCallStore((s) => s.toggleMute);
  const toggleRemoteMute = useCallStore((s) => s.toggleRemoteMute);
  const toggleCamera = useCallStore((s) => s.toggleCamera);
  const [limit, setLimit] = useState(75);

  const own = !!user && !!currentUser && user.id === currentUser.id;
  const callType = activeCall && user ? activeCall.callType : null;
  const inVideo = callType === 'video';
  const inVoice = callType === 'voice';
  const inCall = inVideo || inVoice;
  const stream = own ? localStream : remoteStream;
  const level = useAudioLevel(stream, inCall, `${callType}:${own}`);

  const width = inVideo ? 200 : inVoice ? 130 : 104;
  const name = user?.displayName || user?.username || '';
  const ice = getIceStatusInfo(iceConnectionState);

  let picture;
  if (!user) picture = <div className="bg-gray-400" style={{ width: 96, height: 96 }} />;
  else if (user.isAiBot)
    picture = <GeneratedAvatar name={name} colors={AVATAR_COLORS} square size={96} style={{ borderRadius: 7 }} />;
  else if (inVideo) picture = <StreamVideo stream={stream} muted={own} testId={own ? 'own-video' : 'remote-video'} />;
  else
    picture = (
      <img
        src={user.displayPictureUrl || DEFAULT_PROFILE_PICTURE_URL}
        alt=""
        style={{ width: 96, height: 96, border: `1px solid ${BORDER}`, borderRadius: 7, objectFit: 'cover' }}
        draggable={false}
      />
    );

  return (
    <div
      className={`relative flex flex-col rounded ${className}`}
      style={{ width, border: `1px solid ${BORDER}`, backgroundColor: '#dee7f7', padding: 3 }}
      data-testid="participant-panel"
      data-own={own ? 'true' : 'false'}
      data-call-type={callType ?? 'none'}
    >
      <img src="/expand-left.png" alt="" className="absolute" style={{ top: 0, right: -6 }} draggable={false} />
      <div className="flex items-start" style={{ gap: 4 }}>
        {picture}
        {inCall && (
          <div className="flex flex-col items-center" style={{ gap: 4, paddingTop: 2 }}>
            {own ? (
              <Toggle icon="/mic.png" label={isMuted ? 'Unmute microphone' : 'Mute microphone'} off={isMuted} onClick={toggleMute} />
            ) : (
              <Toggle icon="/speaker.png" label={isRemoteMuted ? 'Unmute speaker' : 'Mute speaker'} off={isRemoteMuted} onClick={toggleRemoteMute} />
            )}
            <VolumeSlider limit={limit} audioLevel={level} onChange={setLimit} />
          </div>
        )}
      </div>
      {inVoice && !own && <StreamAudio stream={remoteStream} />}
      {inVideo && (
        <div className="flex items-center justify-between mt-1" style={{ height: 18, fontSize: 11 }} data-testid="panel-strip">
          {own ? (
            <Toggle icon="/webcam.png" label={isCameraOff ? 'Turn camera on' : 'Turn camera off'} off={isCameraOff} onClick={toggleCamera} />
          ) : callState === 'connecting' ? (
            <span>Loading...</span>
          ) : callState === 'active' ? (
            <span className="flex items-center gap-1" data-testid="ice-status">
              <span className="inline-block rounded-full" style={{ width: 8, height: 8, backgroundColor: ice.color }} />
              <span>{ice.label}</span>
            </span>
          ) : (
            <span />
          )}
          <img src="/down.png" alt="" draggable={false} />
        </div>
      )}
    </div>
  );
}
