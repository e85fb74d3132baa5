import { useMutation, useQuery } from '@tanstack/react-query';
import { apiGet, apiPost } from '@/lib/api-client';
import { replyData } from '@/lib/api-reply';
import { useCallStore, type CallRecord, type CallType } from '@/features/calls/call-store';

export async function getIceServers(): Promise<RTCIceServer[]> {
  const data = replyData(await apiGet<{ iceServers: RTCIceServer[] }>('/api/calls/ice-servers'), 'Failed to get ICE servers');
  return Array.isArray(data.iceServers) ? data.iceServers : [];
}

export async function initiateCall(conversationId: string, callType: CallType): Promise<CallRecord> {
  return replyData(await apiPost<{ call: CallRecord }>('/api/calls/initiate', { conversationId, callType }), 'Failed to initiate call').call;
}

const transition = (action: 'answer' | 'decline' | 'end' | 'fail', fallback: string) => async (callId: string): Promise<CallRecord> =>
  replyData(await apiPost<{ call: CallRecord }>(`/api/calls/${encodeURIComponent(callId)}/${action}`, {}), fallback).call;

export const answerCall = transition('answer', 'Failed to answer call');
export const declineCall = transition('decline', 'Failed to decline call');
export const endCall = transition('end', 'Failed to end call');
/** Ends an answered call whose media never connected: the server records it as failed. */
export const failCall = transition('fail', 'Failed to end call');

export async function sendSignal(callId: string, type: string, data: unknown, targetUserId: string | undefined): Promise<boolean> {
  return replyData(
    await apiPost<{ success: boolean }>(`/api/calls/${encodeURIComponent(callId)}/signal`, { type, data, targetUserId }),
    'Failed to send signal',
  ).success;
}

const logged = (prefix: string) => (error: unknown) => console.error(prefix, error);
const resetCallStore = () => useCallStore.getState().reset();

export function useInitiateCall() {
  return useMutation({
    mutationFn: ({ conversationId, callType }: { conversationId: string; callType: CallType }) => initiateCall(conversationId, callType),
    onError: logged('Failed to initiate call:'),
  });
}

export function useAnswerCall() {
  return useMutation({ mutationFn: (callId: string) => answerCall(callId), onError: logged('Failed to answer call:') });
}

export function useDeclineCall() {
  return useMutation({
    mutationFn: (callId: string) => declineCall(callId),
    onSuccess: resetCallStore,
    onError: logged('Failed to decline call:'),
  });
}

export function useEndCall() {
  return useMutation({
    mutationFn: (callId: string) => endCall(callId),
    onSuccess: resetCallStore,
    onError: logged('Failed to end call:'),
  });
}

export interface SendSignalInput {
  callId: string;
  signalType: string;
  signalData: unknown;
  targetUserId: string | undefined;
}

export function useSendSignal() {
  return useMutation({
    mutationFn: ({ callId, signalType, signalData, targetUserId }: SendSignalInput) =>
      sendSignal(callId, signalType, signalData, targetUserId),
    onError: logged('Failed to send signal:'),
  });
}

/** The keys of this feature's queries. */
export const callKeys = {
  iceServers: ['iceServers'] as const,
};

/** The server's ICE servers; `iceServers` is an empty list while they are missing or failed. */
export function useIceServers() {
  const query = useQuery({
    queryKey: callKeys.iceServers,
    queryFn: getIceServers,
    staleTime: 3_600_000,
    gcTime: 7_200_000,
    retry: 1,
    refetchOnWindowFocus: false,
  });
  return { ...query, iceServers: query.data ?? EMPTY };
}
const EMPTY: RTCIceServer[] = [];
