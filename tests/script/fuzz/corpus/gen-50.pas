type
  TArr = array[1..4] of Integer;
  TDyn = array of string;
  TRec = record N: Integer; S: string; end;
  TSet = set of 0..31;
var
  G0: Char;
  G1: Double;
  G2: string;
  G3: Integer;
  G4: Boolean;
  I12: Integer;
  C15: Integer;
function R0(P5: Integer; P6: Integer; P7: Int64; P8: string; P9: Boolean): string;
var
  L11: Boolean;
begin
  if (P5 <= 0) then
    Exit('Zz');
  Print(Result[2]);
  R0 := P8;
end;
begin
  try
    G2 := G2[4];
    try
      if G4 then
        begin
          G3 := 4294967296;
          raise Exception.Create(Copy(G2, G3, (-G3)));
        end
      else
        begin
          raise Exception.Create((G0 + G2));
          for I12 := 5 to 1 do
            G4 := (((Int64(-1) shl G3) and 1000) = ((-2147483647) shr 8));
        end;
      G3 := G3;
    except
      on E13: EConvertError do
        Print(((E13.ClassName + ': ') + E13.Message));
      on E14: EInvalidOp do
        raise ERangeError.Create(G2);
    end;
    if (24 in [17]) then
      begin
        begin
          C15 := 4;
          while (C15 > 0) and G4 do
          begin
            Dec(C15);
            case G0 of
              'a'..'b', 'h':
                Print((6 mod ((-2147483647) shr 54)));
            else
              G2 := G2 + Copy(G2, (Low(Integer) * 29), Ord(G0)) + G2[3] + Chr(1000);
              G2 := G2;
            end;
          end;
        end;
      end;
    G0 := 'a';
    Print('ab');
  except
    on E: Exception do
      Print('uncaught ' + E.ClassName + ': ' + E.Message);
  end;
end.
