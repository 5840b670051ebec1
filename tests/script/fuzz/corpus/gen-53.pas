type
  TArr = array[1..4] of Integer;
  TDyn = array of string;
  TRec = record N: Integer; S: string; end;
  TSet = set of 0..31;
var
  G0: TDyn;
  G1: string;
  G2: Char;
  G3: Variant = 1;
  G4: Integer;
  G5: Boolean;
  I17: Integer;
function R0(P6: Integer; var P7: string; P8: Boolean; P9: Boolean; const P10: Double): Boolean;
var
  L12: Int64;
  L13: Integer;
  L14: string;
  I15: Integer;
  C16: Integer;
begin
  if (P6 <= 0) then
    Exit(True);
  L14 := L14 + Copy(G1, Length(L14), (P6 shl (-28))) + G0[Length(L14)] + #255 + G1;
  Print(P7);
  Print(((9223372036854775806 mod Int64(-1)) div 4294967296));
  Print(10);
  for I15 := Length(G1) to ((32 shl 2) mod 4) do
    begin
      Inc(G2, (P6 shl 14));
      begin
        Result := P9;
      end;
    end;
  P8 := (P8 or G5);
end;
begin
  try
    G1 := G1 + ('ab' + G1);
    G1 := G1 + IntToStr(((not 65536) div (-17)));
    raise EConvertError.Create(G0[2]);
    Print(IntToStr(G4));
    G2 := '''';
    for I17 := 5 to 5 do
      try
        G5 := G5;
        G0[(I17 div I17)] := G2;
        G1 := G1;
      except
        on E18: Exception do
          Print(((E18.ClassName + ': ') + E18.Message));
      end;
  except
    on E: Exception do
      Print('uncaught ' + E.ClassName + ': ' + E.Message);
  end;
end.
