type
  TArr = array[1..4] of Integer;
  TDyn = array of string;
  TRec = record N: Integer; S: string; end;
  TSet = set of 0..31;
var
  G0: Integer;
  G1: Boolean;
  G2: TDyn;
  G3: Char;
  G4: TRec;
  G5: Integer;
  G6: TDyn;
  G7: Integer;
  G8: string;
function R0(P9: Boolean; P10: Int64; var P11: Integer; P12: Integer): Double;
var
  C14: Integer;
begin
  G8 := G8 + G8 + IntToStr(Low(Integer)) + G8[4] + IntToStr((G5 div G5));
  if G1 then
    begin
      begin
        C14 := 3;
        while (C14 > 0) and (1 in [18..18]) do
        begin
          Dec(C14);
          case G8[3] of
            'a', 'b'..'d':
              Inc(G3);
            'g':
              G8 := G8 + #8364 + G8;
            'k', 'm':
              P11 := P10;
          else
            G8 := G8 + 'it''s' + (G8[2] + G8) + G8;
          end;
          Print(G6[1]);
          P9 := (False or P9);
        end;
      end;
      raise ERangeError.Create(Copy(G8, (-G0), (-2147483647)));
    end
  else
    G8 := G8 + IntToStr((P12 div (-1))) + G8;
  R0 := (P11 - Result);
end;
function R1(var P15: Integer): Char;
var
  L17: Double;
  L18: Int64;
  L19: string;
  L20: TDyn;
begin
  SetLength(G6, ((not 1000) and 3));
  if (Result <> Chr((33 and 22))) then
    begin
      SetLength(G2, 3);
      SetLength(G6, 4);
    end
  else
    G1 := G1;
  begin
    L17 := ((-3.00) + L17);
    Print(True);
  end;
end;
begin
  try
    raise EConvertError.Create((G8 + 'Z'));
    G0 := 65536;
    G6 := G6;
    Inc(G7);
  except
    on E: Exception do
      Print('uncaught ' + E.ClassName + ': ' + E.Message);
  end;
end.
